#include "Vorlix/library/YtDlpDownloadJob.h"

#include <QDir>
#include <QStringDecoder>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace vorlix {

YtDlpDownloadJob::YtDlpDownloadJob(QString executable, QString link, QString outputTemplate, QObject* parent)
    : QObject(parent), executable_(std::move(executable)), link_(std::move(link)),
      outputTemplate_(std::move(outputTemplate)) {}

YtDlpDownloadJob::~YtDlpDownloadJob() {
    if (process_ != nullptr) {
        // No outcome is wanted any more; the tool is not left running without a reader, nor
        // are the programs it started (ffmpeg), which share its process group.
        state_ = State::Done;
        process_->disconnect(this);
        endProcessGroup();
        // QProcess's own destructor then waits for it.
        process_->kill();
    }
}

void YtDlpDownloadJob::endProcessGroup() {
    const qint64 leader = process_->processId();
    if (leader > 0) {
        ::kill(-static_cast<pid_t>(leader), SIGKILL);
    }
}

QString YtDlpDownloadJob::newDownloadId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

QString YtDlpDownloadJob::namePattern(const QString& downloadId) {
    return QStringLiteral("ytdl_") + downloadId;
}

QString YtDlpDownloadJob::outputTemplate(const QString& folder, const QString& downloadId) {
    return QDir(folder).filePath(namePattern(downloadId) + QStringLiteral(".%(ext)s"));
}

QStringList YtDlpDownloadJob::arguments(const QString& outputTemplate, const QString& link) {
    return {QStringLiteral("--extract-audio"),
            QStringLiteral("--audio-format"),
            QStringLiteral("mp3"),
            QStringLiteral("--audio-quality"),
            QStringLiteral("0"),
            QStringLiteral("--output"),
            outputTemplate,
            QStringLiteral("--no-playlist"),
            QStringLiteral("--progress"),
            QStringLiteral("--newline"),
            QStringLiteral("--no-part"),
            QStringLiteral("--"),
            link};
}

QProcessEnvironment YtDlpDownloadJob::environment() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QString::fromLatin1(kToolPath));
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    return environment;
}

void YtDlpDownloadJob::start() {
    if (state_ != State::Idle) {
        return;
    }
    state_ = State::Running;
    process_ = new QProcess(this);
    process_->setProgram(executable_);
    process_->setArguments(arguments(outputTemplate_, link_));
    process_->setProcessEnvironment(environment());
    // The tool never asks anything; a prompt must not wait for an answer that cannot come.
    process_->setStandardInputFile(QProcess::nullDevice());
    // In the child, before the tool runs (only calls safe after fork): a process group of its
    // own, which the desk ends as a whole, and the kernel's promise to end the tool when the
    // desk dies, a crash or kill included, so it never writes on as an orphan.
    process_->setChildProcessModifier([desk = ::getpid()] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The desk may have died before the promise was made.
        if (::getppid() != desk) {
            ::_exit(127);
        }
    });
    connect(process_, &QProcess::readyReadStandardOutput, this, &YtDlpDownloadJob::readStandardOutput);
    connect(process_, &QProcess::readyReadStandardError, this, &YtDlpDownloadJob::readStandardError);
    connect(process_, &QProcess::finished, this, &YtDlpDownloadJob::onFinished);
    connect(process_, &QProcess::errorOccurred, this, &YtDlpDownloadJob::onErrorOccurred);
    process_->start();
}

void YtDlpDownloadJob::readStandardOutput() {
    if (state_ != State::Running) {
        return;
    }
    emitLines(splitter_.feed(process_->readAllStandardOutput()));
}

void YtDlpDownloadJob::readStandardError() {
    if (state_ != State::Running) {
        return;
    }
    errorOutput_.append(process_->readAllStandardError());
}

void YtDlpDownloadJob::emitLines(const QStringList& lines) {
    for (const QString& line : lines) {
        const YtDlpLineEffect effect = parseYtDlpLine(line);
        if (effect.kind != YtDlpLineEffect::None) {
            emit lineEffect(effect);
        }
    }
}

void YtDlpDownloadJob::onFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (state_ != State::Running) {
        return;
    }
    // Whatever the tool wrote last belongs to this run; only then is the run over.
    emitLines(splitter_.feed(process_->readAllStandardOutput()));
    const QString lastLine = splitter_.finish();
    if (!lastLine.isEmpty()) {
        emitLines({lastLine});
    }
    errorOutput_.append(process_->readAllStandardError());
    state_ = State::Done;
    process_->disconnect(this);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString errorText = decoder(errorOutput_.bytes());
    if (decoder.hasError()) {
        errorText.clear();
    }
    errorOutput_.clear();
    int status = exitCode;
    if (exitStatus == QProcess::CrashExit && status == 0) {
        status = -1;
    }
    emit finished(status, errorText);
}

void YtDlpDownloadJob::onErrorOccurred(QProcess::ProcessError error) {
    // Other errors (a crash, a failed read) end in finished() as well.
    if (error != QProcess::FailedToStart || state_ != State::Running) {
        return;
    }
    state_ = State::Done;
    process_->disconnect(this);
    emit launchFailed(process_->errorString());
}

} // namespace vorlix
