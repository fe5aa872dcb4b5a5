#include "Vorlix/library/YtDlpDownloadJob.h"
#include "Vorlix/library/AudioFileSearch.h"
#include "Vorlix/library/WaveformAnalysis.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace vorlix {
namespace {

constexpr QFileDevice::Permissions kJobToolMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

struct Outcome {
    QList<YtDlpLineEffect> effects;
    std::optional<int> exitStatus;
    QString errorText;
    std::optional<QString> launchFailure;
    int effectsAfterEnd = 0;

    QStringList statuses() const {
        QStringList texts;
        for (const YtDlpLineEffect& effect : effects) {
            texts << effect.status;
        }
        return texts;
    }
};

// Runs the fake yt-dlp of tests/fixtures from a folder of its own, found the way the desk finds
// the real one, with a short MP3 beside it for the runs that "download" something.
class YtDlpDownloadJobTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tools_ = new QTemporaryDir();
        const QString script = tools_->filePath(QStringLiteral("fake-yt-dlp"));
        ASSERT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("fake-yt-dlp")), script));
        ASSERT_TRUE(QFile::setPermissions(script, kJobToolMode));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "libmp3lame", "-b:a", "128k",
                      tools_->filePath(QStringLiteral("fake-yt-dlp.mp3"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() {
        delete tools_;
        tools_ = nullptr;
    }

    static QString executable() {
        return resolveYtDlp(
            {QStringLiteral("/nonexistent/yt-dlp"), tools_->filePath(QStringLiteral("fake-yt-dlp"))});
    }

    // lingerMs: how long the job is kept, and the event loop turned, after its end.
    Outcome run(const QString& executablePath, const QString& link, int lingerMs = 0) {
        Outcome outcome;
        bool ended = false;
        YtDlpDownloadJob job(executablePath, link,
                             YtDlpDownloadJob::outputTemplate(downloads_.path(), downloadId_));
        // Takes every effect it hears of, as soon as it hears of it, until none is left.
        const auto takeAll = [&] {
            while (const std::optional<YtDlpLineEffect> effect = job.takeLineEffect()) {
                if (ended) {
                    ++outcome.effectsAfterEnd;
                }
                outcome.effects << *effect;
            }
        };
        QObject::connect(&job, &YtDlpDownloadJob::lineEffectReady, takeAll);
        QObject::connect(&job, &YtDlpDownloadJob::finished, [&](int status, const QString& errorText) {
            EXPECT_FALSE(ended);
            takeAll();
            ended = true;
            outcome.exitStatus = status;
            outcome.errorText = errorText;
        });
        QObject::connect(&job, &YtDlpDownloadJob::launchFailed, [&](const QString& description) {
            EXPECT_FALSE(ended);
            takeAll();
            ended = true;
            outcome.launchFailure = description;
        });
        job.start();
        EXPECT_TRUE(job.isRunning());
        EXPECT_TRUE(test::waitUntil([&] { return ended; }, 20000));
        EXPECT_FALSE(job.isRunning());
        if (lingerMs > 0) {
            test::spinEventLoop(lingerMs);
        }
        takeAll();
        return outcome;
    }

    QString watch(const char* run) const {
        return QStringLiteral("https://www.youtube.com/watch?v=%1").arg(QLatin1String(run));
    }

    static QTemporaryDir* tools_;
    QTemporaryDir downloads_;
    QString downloadId_ = YtDlpDownloadJob::newDownloadId();
};

QTemporaryDir* YtDlpDownloadJobTest::tools_ = nullptr;

TEST_F(YtDlpDownloadJobTest, ArgumentsEnvironmentAndNames) {
    const QStringList arguments = YtDlpDownloadJob::arguments(QStringLiteral("/d/ytdl_AB12CD34.%(ext)s"),
                                                              QStringLiteral("https://youtu.be/x"));
    EXPECT_EQ(arguments, (QStringList{"--extract-audio", "--audio-format", "mp3", "--audio-quality", "0",
                                      "--output", "/d/ytdl_AB12CD34.%(ext)s", "--no-playlist", "--progress",
                                      "--newline", "--no-part", "--", "https://youtu.be/x"}));
    const QProcessEnvironment environment = YtDlpDownloadJob::environment();
    EXPECT_EQ(environment.keys(), (QStringList{"HOME", "PATH", "TMPDIR"}));
    EXPECT_EQ(environment.value("PATH"),
              QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    EXPECT_EQ(environment.value("HOME"), QDir::homePath());
    EXPECT_EQ(environment.value("TMPDIR"), QDir::tempPath());

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(downloadId_).hasMatch())
        << downloadId_.toStdString();
    EXPECT_NE(YtDlpDownloadJob::newDownloadId(), YtDlpDownloadJob::newDownloadId());
    EXPECT_EQ(YtDlpDownloadJob::outputTemplate(QStringLiteral("/home/u/Vorlix Downloads"),
                                               QStringLiteral("AB12CD34")),
              QStringLiteral("/home/u/Vorlix Downloads/ytdl_AB12CD34.%(ext)s"));
}

// Lines that come faster than they are taken are passed over for the latest, so what arrives is
// the run's lines in their order with some left out, and always the last.
TEST_F(YtDlpDownloadJobTest, SuccessfulRunReportsItsLinesInOrderEndingWithTheLastAndLeavesTheFile) {
    const Outcome outcome = run(executable(), watch("ok"));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errorText.toStdString();
    EXPECT_EQ(outcome.errorText, QString());
    // The line cut between two reads counts once as 45 %, never as 4 % and 5 %; the line that is
    // not UTF-8 (50 %) is dropped.
    const QString converting = QStringLiteral("🎵 Converting to MP3...");
    const QStringList everyLine{converting,
                                "⬇️ Downloading: 0%",
                                "⬇️ Downloading: 0%",
                                "⬇️ Downloading: 4%",
                                "⬇️ Downloading: 39%",
                                "⬇️ Downloading: 45%",
                                "⬇️ Downloading: 79%",
                                "⬇️ Downloading: 100%",
                                "⬇️ Downloading: 100%",
                                converting};
    qsizetype next = 0;
    for (const QString& status : outcome.statuses()) {
        next = everyLine.indexOf(status, next);
        ASSERT_GE(next, 0) << status.toStdString() << " out of order or not a line of the run";
        ++next;
    }
    ASSERT_FALSE(outcome.effects.isEmpty());
    EXPECT_EQ(outcome.effects.last().kind, YtDlpLineEffect::Converting);
    EXPECT_DOUBLE_EQ(outcome.effects.last().progress, 0.92);
    for (const YtDlpLineEffect& effect : outcome.effects) {
        if (effect.status == QStringLiteral("⬇️ Downloading: 45%")) {
            EXPECT_DOUBLE_EQ(effect.progress, 0.5164);
        } else if (effect.status == QStringLiteral("⬇️ Downloading: 100%")) {
            EXPECT_EQ(effect.progress, 0.8999999999999999);
        }
    }

    const QString found = findMostRecentAudio(downloads_.path(), YtDlpDownloadJob::namePattern(downloadId_));
    EXPECT_EQ(QFileInfo(found).fileName(), QStringLiteral("ytdl_%1.mp3").arg(downloadId_));
    const auto summary = analyzeWaveformFile(found);
    ASSERT_TRUE(summary.has_value());
    // A second of a sine at ffmpeg's default amplitude of 1/8: RMS 0.088, shown as 0.35.
    ASSERT_GE(summary->size(), 190);
    EXPECT_NEAR(summary->at(summary->size() / 2), 0.35f, 0.02f);
}

TEST_F(YtDlpDownloadJobTest, TheLastLineWithoutLineFeedArrivesBeforeTheEnd) {
    const Outcome outcome = run(executable(), watch("tail"));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errorText.toStdString();
    ASSERT_FALSE(outcome.effects.isEmpty());
    EXPECT_EQ(outcome.effects.last().status, QStringLiteral("⬇️ Downloading: 12%"));
    EXPECT_EQ(outcome.effectsAfterEnd, 0);
    // Exit 0 and nothing of this download in the folder: the caller reports the missing file.
    EXPECT_EQ(findMostRecentAudio(downloads_.path(), YtDlpDownloadJob::namePattern(downloadId_)), QString());
}

// The tool's output is read and parsed away from the job's thread, which stays free: a tool
// that floods more than a pipe holds gets it all out while that thread never turns its event
// loop. However many lines came, the thread hears of them once and takes the latest when it
// likes; the last line's effect is what it finds in the end.
TEST_F(YtDlpDownloadJobTest, AFloodOfLinesIsReadAwayAndTakenAsTheLatest) {
    YtDlpDownloadJob job(executable(), watch("progressflood"),
                         YtDlpDownloadJob::outputTemplate(downloads_.path(), downloadId_));
    int announced = 0;
    QObject::connect(&job, &YtDlpDownloadJob::lineEffectReady, [&] { ++announced; });
    job.start();
    const QString flooded =
        QDir(downloads_.path()).filePath(YtDlpDownloadJob::namePattern(downloadId_) + ".flooded");
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(flooded) && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(QFileInfo::exists(flooded))
        << "the tool could not write its output while this thread was busy";
    ASSERT_TRUE(test::waitUntil([&] { return announced > 0; }, 20000));
    test::spinEventLoop(100);
    EXPECT_EQ(announced, 1);
    int emptyTakes = 0;
    std::optional<YtDlpLineEffect> latest;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (const auto effect = job.takeLineEffect()) {
                latest = effect;
            } else {
                ++emptyTakes;
            }
            return latest && latest->status == QStringLiteral("⬇️ Downloading: 99%");
        },
        20000))
        << (latest ? latest->status.toStdString() : "nothing");
    // Once taken, a later line is announced again only after a take has come back empty.
    EXPECT_LE(announced, 1 + emptyTakes);
    EXPECT_DOUBLE_EQ(latest->progress, 0.99 * 0.7 + 0.2);
}

TEST_F(YtDlpDownloadJobTest, NothingIsReportedAfterTheEnd) {
    // The tool's child writes 77 % a moment after the tool has ended.
    const Outcome outcome = run(executable(), watch("late"), 1000);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errorText.toStdString();
    EXPECT_EQ(outcome.effectsAfterEnd, 0);
}

TEST_F(YtDlpDownloadJobTest, FailedRunsGiveTheirErrorOutput) {
    {
        const Outcome outcome = run(executable(), watch("fail"));
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_TRUE(outcome.effects.isEmpty());
        EXPECT_TRUE(
            outcome.errorText.startsWith(QStringLiteral("ERROR: [generic] None: Unable to download webpage: "
                                                        "HTTP Error 404")))
            << outcome.errorText.toStdString();
        EXPECT_EQ(ytDlpFailureMessage(outcome.errorText, 1), outcome.errorText.trimmed());
    }
    {
        const Outcome outcome = run(executable(), watch("warnings"));
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(ytDlpFailureMessage(outcome.errorText, 2),
                  QStringLiteral("WARNING: [youtube] Video unavailable"));
    }
    {
        // Of a flood of error output only the end is kept, cut at a whole character.
        const Outcome outcome = run(executable(), watch("flood"));
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_LE(outcome.errorText.toUtf8().size(), YtDlpErrorTail::kMaxBytes);
        EXPECT_GT(outcome.errorText.toUtf8().size(), YtDlpErrorTail::kMaxBytes - 4);
        EXPECT_TRUE(outcome.errorText.startsWith(QStringLiteral("ééé")));
        EXPECT_TRUE(outcome.errorText.endsWith(QStringLiteral("\nERROR: the last words\n")));
        EXPECT_EQ(ytDlpFailureMessage(outcome.errorText, 1), QStringLiteral("ERROR: the last words"));
    }
    {
        // Error output that is not UTF-8 counts as none.
        const Outcome outcome = run(executable(), watch("badstderr"));
        EXPECT_EQ(outcome.exitStatus, 3);
        EXPECT_EQ(outcome.errorText, QString());
        EXPECT_EQ(ytDlpFailureMessage(outcome.errorText, 3), QStringLiteral("yt-dlp exited with code 3"));
    }
    {
        // Ended by a signal: the signal's number is the status.
        const Outcome outcome = run(executable(), watch("killed"));
        EXPECT_EQ(outcome.exitStatus, 9);
        EXPECT_TRUE(outcome.errorText.contains(QStringLiteral("Retrying (1/3)")));
    }
}

TEST_F(YtDlpDownloadJobTest, ALinkAfterDoubleDashStaysALink) {
    // The fake tool refuses anything but the twelve options, "--" and the link; a link that looks
    // like an option still reaches it in last place.
    const Outcome outcome = run(executable(), QStringLiteral("--exec=touch /tmp/x"));
    EXPECT_EQ(outcome.exitStatus, 96) << outcome.errorText.toStdString();
    EXPECT_TRUE(outcome.errorText.contains(QStringLiteral("unknown run")));
}

// The fake tool's "orphans" run under a link marked for this test: the tool starts a program
// that stays its child and one that leaves its session and group at once, as ffmpeg would
// were it started so; both shrug off polite signals. Waits until both are in place, and where
// the tool stops whatever guards it, until it has.
class OrphansRun {
  public:
    explicit OrphansRun(const QTemporaryDir& downloads, bool stopsItsGuard = false)
        : downloads_(downloads), mark_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
          stopsItsGuard_(stopsItsGuard) {
        cleanup_.mark = mark_;
    }
    QString link() const {
        return QStringLiteral("https://www.youtube.com/watch?v=orphans&mark=") + mark_ +
               (stopsItsGuard_ ? QStringLiteral("&stop=1") : QString());
    }
    bool inPlace() const {
        return test::waitUntil(
            [&] {
                const QDir folder(downloads_.path());
                return folder.entryList({QStringLiteral("*.ready")}, QDir::Files).size() == 2 &&
                       (!stopsItsGuard_ ||
                        !folder.entryList({QStringLiteral("*.stopped")}, QDir::Files).isEmpty());
            },
            20000);
    }
    QList<qint64> living() const { return test::processesMarked(mark_); }
    // Whether every process of the run has ended within half a second: the job's end reaps what
    // it kills within that, and the kernel ends the tool's PID namespace with its init at once.
    bool allEnded() const {
        return test::waitUntil([&] { return living().isEmpty(); }, 500);
    }
    // The guard the tool runs under: the one of them this process started.
    qint64 guard() const {
        for (const qint64 pid : living()) {
            if (test::parentOf(pid) == QCoreApplication::applicationPid()) {
                return pid;
            }
        }
        return 0;
    }
    // Whether the tool runs in a PID namespace of its own, which ends with its guard.
    bool namespaced() const {
        const QString ours = QFileInfo(QStringLiteral("/proc/self/ns/pid")).symLinkTarget();
        const QList<qint64> pids = living();
        return std::any_of(pids.cbegin(), pids.cend(), [&](qint64 pid) {
            return QFileInfo(QStringLiteral("/proc/%1/ns/pid").arg(pid)).symLinkTarget() != ours;
        });
    }

  private:
    const QTemporaryDir& downloads_;
    QString mark_;
    bool stopsItsGuard_;
    test::MarkedProcessesEnded cleanup_;
};

// Closing the desk ends a download's job at once: the tool goes, and with it the programs it
// started (ffmpeg for the real one), which would otherwise go on writing into the folder, also
// one that left the tool's process group; a tool that stops whatever guards it changes nothing,
// and a guard that cannot answer at all (a tracer holds it) is killed after half a second.
TEST_F(YtDlpDownloadJobTest, EndingTheJobEndsTheToolAndWhatItStarted) {
    enum class Guard { runs, stoppedByTheTool, heldByATracer };
    const struct {
        const char* what;
        Guard guard;
    } rows[] = {
        {"the tool runs on", Guard::runs},
        {"the tool stops its guard", Guard::stoppedByTheTool},
        {"a tracer holds the guard, which cannot answer", Guard::heldByATracer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QTemporaryDir downloads;
        const OrphansRun orphans(downloads, row.guard == Guard::stoppedByTheTool);
        auto job = std::make_unique<YtDlpDownloadJob>(
            executable(), orphans.link(), YtDlpDownloadJob::outputTemplate(downloads.path(), downloadId_));
        job->start();
        ASSERT_TRUE(orphans.inPlace());
        // The mark finds them: the tool and its two programs at least.
        ASSERT_GE(orphans.living().size(), 3);
        std::optional<test::TracerHold> tracer;
        if (row.guard == Guard::heldByATracer) {
            ASSERT_GT(orphans.guard(), 0);
            tracer.emplace(orphans.guard());
            ASSERT_TRUE(tracer->active());
        }
        const bool namespaced = orphans.namespaced();
        QElapsedTimer closing;
        closing.start();
        job.reset();
        const qint64 elapsed = closing.elapsed();
        // The guard has half a second to answer before it is killed, and what is killed is reaped
        // within half a second more; a stopped guard waited for held the close 5 s and more.
        EXPECT_LT(elapsed, 1000);
        if (row.guard == Guard::heldByATracer) {
            EXPECT_GE(elapsed, 500) << "killed before it had its half second to answer";
            if (!namespaced) {
                // Only the guard's namespace takes the program that left its group.
                continue;
            }
        }
        EXPECT_TRUE(orphans.allEnded()) << orphans.living().size() << " processes outlived the job";
    }
}

// A desk that dies (a crash, a kill -9) cannot end its download itself: the tool and everything
// it started end with it all the same.
TEST_F(YtDlpDownloadJobTest, NothingOfTheToolOutlivesAKilledDesk) {
    const OrphansRun orphans(downloads_);
    QProcess desk;
    desk.setProcessChannelMode(QProcess::ForwardedChannels);
    desk.start(QStringLiteral(VORLIX_YTDLP_JOB_HOST), {executable(), downloads_.path(), orphans.link()});
    ASSERT_TRUE(desk.waitForStarted(10000));
    ASSERT_TRUE(orphans.inPlace());
    // The mark finds them: the desk, the tool and its two programs at least.
    ASSERT_GE(orphans.living().size(), 4);
    desk.kill();
    ASSERT_TRUE(desk.waitForFinished(500));
    EXPECT_TRUE(orphans.allEnded()) << orphans.living().size() << " processes outlived the desk";
}

// A tool that asks a question gets the end of its input at once: no answer could come, and a
// question left waiting would hold the download for good.
TEST_F(YtDlpDownloadJobTest, AToolThatAsksGetsTheEndOfItsInput) {
    const Outcome outcome = run(executable(), watch("asks"));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errorText.toStdString();
}

TEST_F(YtDlpDownloadJobTest, AToolThatCannotStartIsALaunchFailure) {
    const QString missing = tools_->filePath(QStringLiteral("no-such-yt-dlp"));
    Outcome outcome = run(missing, watch("ok"));
    ASSERT_TRUE(outcome.launchFailure.has_value());
    EXPECT_FALSE(outcome.launchFailure->isEmpty());
    EXPECT_FALSE(outcome.exitStatus.has_value());

    // A file without execute permission.
    const QString plain = downloads_.filePath(QStringLiteral("yt-dlp"));
    ASSERT_TRUE(QFile::copy(tools_->filePath(QStringLiteral("fake-yt-dlp")), plain));
    ASSERT_TRUE(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    outcome = run(plain, watch("ok"));
    EXPECT_TRUE(outcome.launchFailure.has_value());
    EXPECT_TRUE(outcome.effects.isEmpty());
}

} // namespace
} // namespace vorlix
