#include "Vorlix/library/ToolGuard.h"

#include "Vorlix/library/YtDlpLocator.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vorlix {

namespace {

constexpr const char* kGuardName = "vorlix_tool_guard";

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace

ToolGuard::ToolGuard() {
    int ends[2];
    // Close-on-exec, so no other program the desk starts meanwhile holds the report open.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        reportRead_ = ends[0];
        reportWrite_ = ends[1];
    }
}

ToolGuard::~ToolGuard() {
    closeDescriptor(reportRead_);
    closeDescriptor(reportWrite_);
}

QString ToolGuard::program() {
    // The running program's own folder, read from the kernel: any thread may ask.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString beside = QFileInfo(running).absolutePath() + u'/' + QLatin1String(kGuardName);
    return !running.isEmpty() && isExecutableFile(beside) ? beside : QStringLiteral(VORLIX_TOOL_GUARD);
}

void ToolGuard::prepare(QProcess& process, const QString& program, const QStringList& arguments,
                        Grouping grouping, int held) {
    process.setProgram(ToolGuard::program());
    process.setArguments(QStringList{QString::number(::getpid()), QString::number(reportWrite_),
                                     QString::number(held), program} +
                         arguments);
    // In the guard's process, between fork and exec (only calls safe after fork): the report's
    // end and the held descriptor stay open for the guard, and the group is made.
    process.setChildProcessModifier([report = reportWrite_, grouping, held] {
        ::fcntl(report, F_SETFD, 0);
        if (held >= 0) {
            ::fcntl(held, F_SETFD, 0);
        }
        ::setpgid(0, 0);
        if (grouping == Grouping::ProcessGroupWithoutTerminal) {
            // A process that leads no session may let go of its controlling terminal alone.
            const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (terminal >= 0) {
                ::ioctl(terminal, TIOCNOTTY);
                ::close(terminal);
            }
        }
    });
}

void ToolGuard::start(QProcess& process) {
    process.start();
    // The guard has its own copy now; with the desk's closed, a guard that dies unheard
    // leaves an empty report.
    closeDescriptor(reportWrite_);
}

std::optional<QString> ToolGuard::launchFailure() {
    if (reportRead_ < 0) {
        return std::nullopt;
    }
    char text[64];
    const ssize_t length = ::read(reportRead_, text, sizeof text - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = QByteArray(text, length).split(' ');
    bool isNumber = false;
    const int error = fields.size() == 2 ? fields[1].toInt(&isNumber) : 0;
    if (!isNumber) {
        return QStringLiteral("the guard gave no reason");
    }
    return QString::fromLatin1(fields[0]) + QStringLiteral(": ") + qt_error_string(error);
}

void ToolGuard::end(QProcess& process, int milliseconds) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    const qint64 guard = process.processId();
    if (guard > 0) {
        ::kill(static_cast<pid_t>(guard), SIGTERM);
        // A stopped guard hears it only once it runs again.
        ::kill(static_cast<pid_t>(guard), SIGCONT);
        if (process.waitForFinished(milliseconds)) {
            return;
        }
        // A guard that does not answer (stopped again, or stuck) is killed, and with it its
        // program's namespace; where it has none, its group at least goes.
        ::kill(static_cast<pid_t>(-guard), SIGKILL);
    }
    process.kill();
    // A killed process ends at once; this only reaps it.
    process.waitForFinished(milliseconds);
}

} // namespace vorlix
