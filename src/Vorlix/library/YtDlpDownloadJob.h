#pragma once

#include "Vorlix/library/YtDlpOutput.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

// One run of yt-dlp for one link: starts the tool with the desk's arguments and environment,
// reads and parses its output on a thread of its own, and hands the thread it was made on the
// latest effect of a line and the end. A tool may write thousands of progress lines a second;
// the caller takes the latest of them when it likes (takeLineEffect()), so it wakes at its own
// pace, never once a line. Nothing is announced after finished() or launchFailed(), so a late
// line never overwrites the outcome. The tool runs under the desk's guard (ToolGuard): it and
// everything it starts end with the job, and with the desk should the desk die first.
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

    // Has the tool's guard hold a copy of `descriptor` (the lock of the download's marker) for as
    // long as it lives, so a desk that dies lets go of the download's files only once its guard
    // has ended the tool. Before start().
    void holdWhileRunning(int descriptor);
    // Starts the tool; returns at once. Call once.
    void start();
    bool isRunning() const { return state_ == State::Running; }

    // The effect of the latest line that moved the progress or the status line, when one came
    // since the last call. The last line's is still there for the slots of finished() and
    // launchFailed(); after them, nothing.
    std::optional<YtDlpLineEffect> takeLineEffect();

  signals:
    // A line moved the progress or the status line: takeLineEffect() has its effect. Emitted for
    // the first such line and then again only once takeLineEffect() has come back empty, so a
    // caller that takes until nothing is left hears of the next line, and one that takes once a
    // frame while lines keep coming is not woken in between.
    void lineEffectReady();
    // The tool ended. errorText is the end of its standard error (YtDlpErrorTail), or empty when that
    // is not valid UTF-8.
    // A tool ended by a signal reports the signal number as its status.
    void finished(int exitStatus, const QString& errorText);
    // The tool could not be started.
    void launchFailed(const QString& description);

  private:
    enum class State { Idle, Running, Done };
    class Reading;
    struct LatestEffect;

    void announceLineEffect();
    void end(const std::function<void()>& emitOutcome);

    QString executable_;
    QString link_;
    QString outputTemplate_;
    State state_ = State::Idle;
    // The job's own copy of the held descriptor, handed to the reading thread at the start.
    int held_ = -1;
    std::shared_ptr<LatestEffect> latest_;
    // The tool's process lives on this thread, which outlives it: the guard dies with the thread
    // that started it.
    QThread thread_;
    std::unique_ptr<Reading> reading_;
};

} // namespace vorlix
