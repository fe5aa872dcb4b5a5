#include "Vorlix/library/YtDlpDownloadJob.h"

#include "Vorlix/library/ToolGuard.h"

#include <QDir>
#include <QProcess>
#include <QStringDecoder>
#include <QUuid>

#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

// The effect waiting for the job's thread, shared with the reading thread.
struct YtDlpDownloadJob::LatestEffect {
    std::mutex mutex;
    std::optional<YtDlpLineEffect> effect;
    // lineEffectReady() is on its way or was emitted, and takeLineEffect() has not come back
    // empty since: the caller is still taking, so nothing needs to wake it.
    bool announced = false;
};

// The tool's process, its output and its end, on the reading thread.
class YtDlpDownloadJob::Reading : public QObject {
  public:
    Reading(YtDlpDownloadJob& job, QString executable, QStringList arguments, int held)
        : job_(job), executable_(std::move(executable)), arguments_(std::move(arguments)), held_(held) {}
    ~Reading() override { closeHeld(); }

    void start() {
        process_ = new QProcess(this);
        guard_.prepare(*process_, executable_, arguments_, ToolGuard::Grouping::ProcessGroup, held_);
        process_->setProcessEnvironment(environment());
        // The tool never asks anything; a prompt must not wait for an answer that cannot come.
        process_->setStandardInputFile(QProcess::nullDevice());
        connect(process_, &QProcess::readyReadStandardOutput, this,
                [this] { keepLatest(splitter_.feed(process_->readAllStandardOutput())); });
        connect(process_, &QProcess::readyReadStandardError, this,
                [this] { errorOutput_.append(process_->readAllStandardError()); });
        connect(process_, &QProcess::finished, this, &Reading::onFinished);
        connect(process_, &QProcess::errorOccurred, this, &Reading::onErrorOccurred);
        guard_.start(*process_);
        // The guard has its own copy now.
        closeHeld();
    }

    // Ends the tool and everything it started, and waits for them; nothing more is reported.
    void stop() {
        if (process_ == nullptr) {
            return;
        }
        process_->disconnect(this);
        ToolGuard::end(*process_);
        delete process_;
        process_ = nullptr;
    }

  private:
    void closeHeld() {
        if (held_ >= 0) {
            ::close(std::exchange(held_, -1));
        }
    }

    // Only the latest effect counts: the lines are read from the last back to the first that
    // moves anything.
    void keepLatest(const QStringList& lines) {
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            YtDlpLineEffect effect = parseYtDlpLine(*line);
            if (effect.kind == YtDlpLineEffect::None) {
                continue;
            }
            bool announce = false;
            {
                const std::lock_guard lock(job_.latest_->mutex);
                job_.latest_->effect = std::move(effect);
                announce = !std::exchange(job_.latest_->announced, true);
            }
            if (announce) {
                QMetaObject::invokeMethod(
                    &job_, [job = &job_] { job->announceLineEffect(); }, Qt::QueuedConnection);
            }
            return;
        }
    }

    void onFinished(int exitCode, QProcess::ExitStatus exitStatus) {
        // Whatever the tool wrote last belongs to this run; only then is the run over.
        QStringList lines = splitter_.feed(process_->readAllStandardOutput());
        const QString lastLine = splitter_.finish();
        if (!lastLine.isEmpty()) {
            lines << lastLine;
        }
        keepLatest(lines);
        errorOutput_.append(process_->readAllStandardError());
        process_->disconnect(this);
        if (const std::optional<QString> failure = guard_.launchFailure()) {
            reportLaunchFailure(*failure);
            return;
        }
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
        QMetaObject::invokeMethod(
            &job_,
            [job = &job_, status, errorText] { job->end([&] { emit job->finished(status, errorText); }); },
            Qt::QueuedConnection);
    }

    void onErrorOccurred(QProcess::ProcessError error) {
        // Other errors (a crash, a failed read) end in finished() as well.
        if (error != QProcess::FailedToStart) {
            return;
        }
        process_->disconnect(this);
        reportLaunchFailure(process_->errorString());
    }

    void reportLaunchFailure(const QString& description) {
        QMetaObject::invokeMethod(
            &job_, [job = &job_, description] { job->end([&] { emit job->launchFailed(description); }); },
            Qt::QueuedConnection);
    }

    YtDlpDownloadJob& job_;
    const QString executable_;
    const QStringList arguments_;
    QProcess* process_ = nullptr;
    int held_ = -1;
    ToolGuard guard_;
    YtDlpLineSplitter splitter_;
    YtDlpErrorTail errorOutput_;
};

YtDlpDownloadJob::YtDlpDownloadJob(QString executable, QString link, QString outputTemplate, QObject* parent)
    : QObject(parent), executable_(std::move(executable)), link_(std::move(link)),
      outputTemplate_(std::move(outputTemplate)), latest_(std::make_shared<LatestEffect>()) {}

YtDlpDownloadJob::~YtDlpDownloadJob() {
    if (held_ >= 0) {
        ::close(held_); // never started
    }
    if (!thread_.isRunning()) {
        return;
    }
    // No outcome is wanted any more; the tool is not left running without a reader, nor are
    // the programs it started (ffmpeg).
    state_ = State::Done;
    QMetaObject::invokeMethod(
        reading_.get(), [reading = reading_.get()] { reading->stop(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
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

void YtDlpDownloadJob::holdWhileRunning(int descriptor) {
    if (state_ != State::Idle) {
        return;
    }
    if (held_ >= 0) {
        ::close(held_);
    }
    // A copy of its own: the caller's may be closed before the reading thread starts the tool.
    held_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

void YtDlpDownloadJob::start() {
    if (state_ != State::Idle) {
        return;
    }
    state_ = State::Running;
    reading_ = std::make_unique<Reading>(*this, executable_, arguments(outputTemplate_, link_),
                                         std::exchange(held_, -1));
    reading_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("yt-dlp reader"));
    thread_.start();
    QMetaObject::invokeMethod(
        reading_.get(), [reading = reading_.get()] { reading->start(); }, Qt::QueuedConnection);
}

std::optional<YtDlpLineEffect> YtDlpDownloadJob::takeLineEffect() {
    const std::lock_guard lock(latest_->mutex);
    if (!latest_->effect) {
        latest_->announced = false;
    }
    return std::exchange(latest_->effect, std::nullopt);
}

void YtDlpDownloadJob::announceLineEffect() {
    if (state_ == State::Running) {
        emit lineEffectReady();
    }
}

void YtDlpDownloadJob::end(const std::function<void()>& emitOutcome) {
    if (state_ != State::Running) {
        return;
    }
    state_ = State::Done;
    // A slot may delete the job.
    const std::shared_ptr<LatestEffect> latest = latest_;
    emitOutcome();
    // Whatever the outcome's slots left untaken is past, and no later line is announced.
    const std::lock_guard lock(latest->mutex);
    latest->effect.reset();
    latest->announced = true;
}

} // namespace vorlix
