#pragma once

#include "Vorlix/library/YtDlpOutput.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorlix {

// One run of yt-dlp for one link: starts the tool with the desk's arguments and environment,
// reads its output as it arrives on the main thread, and reports each line's effect and the end.
// Nothing is emitted after finished() or launchFailed(), so a late line never overwrites the
// outcome. The tool runs in a process group of its own that ends with the job, and the kernel
// ends it should the desk die first.
class YtDlpDownloadJob : public QObject {
    Q_OBJECT

  public:
    // The only search path the tool gets; its environment holds nothing else but HOME and TMPDIR.
    static constexpr const char* kToolPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

    // The executable (from resolveYtDlp), the trimmed link (checked with isYouTubeLink) and the
    // output template (a path in the downloads folder ending in ".%(ext)s").
    YtDlpDownloadJob(QString executable, QString link, QString outputTemplate, QObject* parent = nullptr);
    ~YtDlpDownloadJob() override;

    // "ytdl_" + the first eight upper-case hexadecimal digits of a new random UUID.
    static QString newDownloadId();
    static QString namePattern(const QString& downloadId);
    static QString outputTemplate(const QString& folder, const QString& downloadId);
    // The twelve options of the desk, with "--" before the link so it can never be read as one.
    static QStringList arguments(const QString& outputTemplate, const QString& link);
    static QProcessEnvironment environment();

    // Starts the tool; returns at once. Call once.
    void start();
    bool isRunning() const { return state_ == State::Running; }

  signals:
    // A line of standard output that moves the progress or the status line.
    void lineEffect(const vorlix::YtDlpLineEffect& effect);
    // The tool ended. errorText is the end of its standard error (YtDlpErrorTail), or empty when that
    // is not valid UTF-8.
    // A tool ended by a signal reports the signal number as its status.
    void finished(int exitStatus, const QString& errorText);
    // The tool could not be started.
    void launchFailed(const QString& description);

  private:
    enum class State { Idle, Running, Done };

    void readStandardOutput();
    void readStandardError();
    void emitLines(const QStringList& lines);
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onErrorOccurred(QProcess::ProcessError error);
    // Kills every process of the tool's group: the tool and whatever it started.
    void endProcessGroup();

    QString executable_;
    QString link_;
    QString outputTemplate_;
    QProcess* process_ = nullptr;
    YtDlpLineSplitter splitter_;
    YtDlpErrorTail errorOutput_;
    State state_ = State::Idle;
};

} // namespace vorlix
