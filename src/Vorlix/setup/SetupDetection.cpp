/*
 * Finds the tool's executable, first through a login shell and then in fixed search paths.
 * askShell polls the shell every 50 ms, keeps only the tail of its output, and gives up on a stop
 * request or once shellTimeoutMs has passed. start runs locate on a background thread with a
 * shared stop flag and posts the result to the main thread. It returns a function that sets the
 * flag; once the flag is set, the answer callback is no longer called.
 */
#include "Vorlix/setup/SetupDetection.h"

#include "Vorlix/setup/SetupLogging.h"
#include "Vorlix/setup/SetupShell.h"
#include "common/BackgroundWork.h"
#include "common/MainThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <memory>

namespace vorlix {

namespace {

// How often a waiting detection looks whether it was stopped or has run out of time.
constexpr int pollMilliseconds = 50;

} // namespace

// Only the last non-blank line is judged, and earlier lines are not tried. For example,
// "motd\n/usr/bin/x\n\n" skips the trailing blanks and checks "/usr/bin/x". If that is not an
// absolute path to an executable, the answer is empty.
QString SetupDetection::shellAnswer(int exitStatus, const QByteArray& output) {
    if (exitStatus != 0) {
        return {};
    }
    const QList<QByteArray> lines = output.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(line->trimmed());
        if (text.isEmpty()) {
            continue;
        }
        return QDir::isAbsolutePath(text) && isExecutableFile(text) ? text : QString();
    }
    return {};
}

QString SetupDetection::askShell(const std::atomic<bool>* stop) const {
    QProcess process;
    ToolGuard guard;
    SetupShell::prepare(process, guard, shell, shellArguments, environment);
    // Standard error is discarded; only standard output is read.
    process.setStandardErrorFile(QProcess::nullDevice());
    guard.start(process);
    const QString notStarted = QStringLiteral("yt-dlp check: the login shell did not start: ");
    if (!process.waitForStarted(shellTimeoutMs)) {
        qCInfo(vorlixSetup).noquote() << notStarted + process.errorString();
        return {};
    }
    QByteArray tail;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The state check also catches a process that had already ended, for which waitForFinished
        // returns false.
        const bool ended =
            process.waitForFinished(pollMilliseconds) || process.state() == QProcess::NotRunning;
        // Output is read on every pass and cut to the last answerTailBytes bytes, so memory stays
        // bounded however much the shell prints.
        tail.append(process.readAllStandardOutput());
        if (tail.size() > answerTailBytes) {
            tail.remove(0, tail.size() - answerTailBytes);
        }
        if (ended) {
            break;
        }
        // The stop flag is seen at most one poll interval after it is set.
        if (stop != nullptr && stop->load()) {
            ToolGuard::end(process);
            return {};
        }
        if (waited.elapsed() >= shellTimeoutMs) {
            qCInfo(vorlixSetup).noquote() << QStringLiteral(
                "yt-dlp check: the login shell gave no answer in time; the fixed places decide");
            ToolGuard::end(process);
            return {};
        }
    }
    // A launch failure the guard reports after the wait is logged like a shell that never started.
    if (const std::optional<QString> failure = guard.launchFailure()) {
        qCInfo(vorlixSetup).noquote() << notStarted + *failure;
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return shellAnswer(process.exitCode(), tail);
}

QString SetupDetection::locate(const std::atomic<bool>* stop) const {
    QString found = askShell(stop);
    // A stop that arrives during the shell query also skips the fallback search.
    if (stop != nullptr && stop->load()) {
        return {};
    }
    if (found.isEmpty()) {
        found = resolveYtDlp(searchPaths);
    }
    return found;
}

std::function<void()> SetupDetection::start(std::function<void(bool found)> answer) const {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The task captures a copy of this detection, so it does not depend on the caller's object
    // outliving it.
    runInBackground([detection = *this, stop, answer = std::move(answer)]() mutable {
        const bool found = !detection.locate(stop.get()).isEmpty();
        postToMainThread([stop, answer = std::move(answer), found] {
            // The flag is checked again on the main thread, so a stop requested before the posted
            // call runs still suppresses the answer.
            if (!stop->load()) {
                answer(found);
            }
        });
    });
    return [stop] { stop->store(true); };
}

} // namespace vorlix
