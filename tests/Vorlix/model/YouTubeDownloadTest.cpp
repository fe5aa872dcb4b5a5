// The YouTube download end to end through a fake yt-dlp, and installing yt-dlp,
// as the model runs them.
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/LoopbackServer.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "Vorlix/library/YtDlpInstaller.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace vorlix;
using vorlix::test::LogCapture;
using vorlix::test::ModelFixture;

namespace {

constexpr QFileDevice::Permissions kDownloadToolMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::ExeGroup;

// The fake tool in a folder of its own, with the short MP3 it "downloads".
class Tools {
  public:
    Tools() {
        const QString script = dir_.filePath(QStringLiteral("yt-dlp"));
        EXPECT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("fake-yt-dlp")), script));
        EXPECT_TRUE(QFile::setPermissions(script, kDownloadToolMode));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "libmp3lame", "-b:a", "128k",
                      dir_.filePath(QStringLiteral("fake-yt-dlp.mp3"))});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }
    QString ytDlp() const { return dir_.filePath(QStringLiteral("yt-dlp")); }
    QString path(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
};

struct DownloadDesk : ModelFixture {
    explicit DownloadDesk(const Tools& tools)
        : ModelFixture(256, [&](VorlixViewModel::Environment& environment) {
              environment.ytDlpSearchPaths = {QStringLiteral("/nonexistent/yt-dlp"), tools.ytDlp()};
          }) {
        test::spinEventLoop(20); // the restore
    }
    QString downloads() const { return model->downloadsDirectory(); }
    // Time passes on the desk's clock while the tool runs, a display frame at a time.
    bool run(const QString& link) {
        model->youtubeURL = link;
        model->downloadYouTubeAudio();
        return test::waitUntil(
            [&] {
                clock->advance(VorlixViewModel::progressFrameSeconds);
                return !model->isDownloading.get();
            },
            20000);
    }
};

QString watch(const char* run) {
    return QStringLiteral("https://www.youtube.com/watch?v=%1").arg(QLatin1String(run));
}

} // namespace

TEST(YouTubeDownload, ASuccessfulRunAddsASelectedYouTubeTrack) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    const VorlImportedTrack earlier(tools.path(QStringLiteral("fake-yt-dlp.mp3")));
    model.importedTracks.mutate([&](auto& tracks) { tracks.append(earlier); });
    model.selectedImportId = earlier.id;
    QStringList statuses;
    QList<double> progress;
    QObject::connect(&model, &VorlixViewModel::downloadChanged, [&] {
        if (!model.downloadStatus->isEmpty() &&
            (statuses.isEmpty() || statuses.back() != model.downloadStatus.get())) {
            statuses << model.downloadStatus.get();
            progress << model.downloadProgress.get();
        }
    });
    // Every state the downloader card can show: its line and its bar together.
    QList<std::pair<QString, double>> shown;
    QObject::connect(&model, &VorlixViewModel::downloadChanged, [&] {
        const std::pair<QString, double> now{model.downloadStatus.get(), model.downloadProgress.get()};
        if (shown.isEmpty() || shown.back() != now) {
            shown << now;
        }
    });
    ASSERT_TRUE(desk.run(QStringLiteral("  ") + watch("ok") + QStringLiteral("\n")));
    ASSERT_EQ(model.importedTracks->size(), 2);
    const VorlImportedTrack& added = model.importedTracks->back();
    EXPECT_EQ(added.name, QStringLiteral("YouTube Track"));
    EXPECT_TRUE(QFileInfo(added.url).fileName().startsWith(QStringLiteral("ytdl_")));
    EXPECT_TRUE(added.url.startsWith(desk.downloads()));
    EXPECT_EQ(*model.selectedImportId.get(), added.id);
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("✅ Download complete!"));
    EXPECT_EQ(model.downloadProgress, 1.0);
    EXPECT_TRUE(model.youtubeURL->isEmpty());
    // The way there: the fixed steps, then the tool's lines as they arrived.
    ASSERT_GE(statuses.size(), 6);
    EXPECT_EQ(statuses[0], QStringLiteral("Starting download..."));
    EXPECT_EQ(statuses[1], QStringLiteral("📋 Getting video info..."));
    EXPECT_EQ(statuses[2], QStringLiteral("⬇️ Downloading audio..."));
    EXPECT_TRUE(statuses.contains(QStringLiteral("⬇️ Downloading: 45%")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("🎵 Converting to MP3...")));
    EXPECT_FALSE(statuses.contains(QStringLiteral("⬇️ Downloading: 5%")))
        << "a line cut in two was read as two";
    const std::pair<QString, double> steps[] = {
        {QStringLiteral("Starting download..."), 0.0},
        {QStringLiteral("📋 Getting video info..."), 0.1},
        {QStringLiteral("⬇️ Downloading audio..."), 0.2},
        {QStringLiteral("🎵 Converting to MP3..."), 0.92},
        {QStringLiteral("⬇️ Downloading: 39%"), 0.396 * 0.7 + 0.2},
        {QStringLiteral("⬇️ Downloading: 45%"), 0.5164},
        {QStringLiteral("⬇️ Downloading: 100%"), 1.0 * 0.7 + 0.2},
        {QStringLiteral("✅ Download complete!"), 1.0},
    };
    for (const auto& [status, progress] : steps) {
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const auto& state) {
                                    return state.first == status && std::fabs(state.second - progress) < 1e-9;
                                }))
            << status.toStdString() << " at " << progress;
    }
    // The manifest lists the new file; its waveform arrives later.
    model.waitForLibraryWrites();
    QFile manifest(model.downloadsManifestPath());
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(manifest.readAll()).array();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].toObject()[QStringLiteral("filename")].toString(), QFileInfo(added.url).fileName());
    EXPECT_TRUE(test::waitUntil([&] { return model.importedTracks->back().waveformData.has_value(); }));
}

TEST(YouTubeDownload, AFailedRunShowsTheToolsErrorAndKeepsTheLink) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    LogCapture log("vorlix.library");
    ASSERT_TRUE(desk.run(watch("fail")));
    EXPECT_TRUE(model.downloadStatus->startsWith(
        QStringLiteral("❌ ERROR: [generic] None: Unable to download webpage")));
    EXPECT_EQ(model.downloadProgress, 0.0);
    EXPECT_EQ(model.youtubeURL.get(), watch("fail"));
    EXPECT_TRUE(model.importedTracks->isEmpty());
    ASSERT_FALSE(log.lines().filter(QStringLiteral("yt-dlp failed (exit 1): ERROR:")).isEmpty());

    ASSERT_TRUE(desk.run(watch("warnings")));
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ WARNING: [youtube] Video unavailable"));
    ASSERT_TRUE(desk.run(watch("badstderr")));
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ yt-dlp exited with code 3"));

    // A flood of error output ends in one bounded log line that keeps the last words.
    log.clear();
    ASSERT_TRUE(desk.run(watch("flood")));
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ ERROR: the last words"));
    const QStringList failures = log.lines().filter(QStringLiteral("yt-dlp failed (exit 1): "));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].contains(u'\n'));
    EXPECT_LE(failures[0].size(), 4200);
    EXPECT_TRUE(failures[0].endsWith(QStringLiteral(" | ERROR: the last words")));
}

QStringList downloadMarkers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".ytdl_*.downloading")}, QDir::Files | QDir::Hidden);
}

// A download keeps a marker of its own beside its files until it has succeeded. One cut short by
// the desk's closing takes the tool and what it started with it, and at the next start nothing
// of it is left or listed; a failed run's files go at that start too.
TEST(YouTubeDownload, ADownloadMarksItsFilesUntilItHasSucceeded) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    bool markedWhileRunning = false;
    model.youtubeURL = watch("ok");
    model.downloadYouTubeAudio();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            markedWhileRunning = markedWhileRunning || downloadMarkers(desk.downloads()).size() == 1;
            return !model.isDownloading.get();
        },
        20000));
    EXPECT_TRUE(markedWhileRunning);
    ASSERT_EQ(model.importedTracks->size(), 1);
    EXPECT_TRUE(downloadMarkers(desk.downloads()).isEmpty());

    ASSERT_TRUE(desk.run(watch("fail")));
    EXPECT_EQ(downloadMarkers(desk.downloads()).size(), 1);

    model.youtubeURL = watch("hang");
    model.downloadYouTubeAudio();
    const auto processes = test::hangingToolProcesses(desk.downloads());
    ASSERT_TRUE(processes.has_value());
    EXPECT_EQ(downloadMarkers(desk.downloads()).size(), 2);
    desk.model.reset(); // the window closes
    // The close has ended them; what it killed with a guard that did not answer goes within half a
    // second.
    for (const qint64 pid : {processes->first, processes->second}) {
        EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(pid); }, 500))
            << "process " << pid << " outlived the desk";
    }

    LogCapture log("vorlix.library");
    desk.model = std::make_unique<VorlixViewModel>(
        desk.environment(256, [&](VorlixViewModel::Environment& environment) {
            environment.ytDlpSearchPaths = {tools.ytDlp()};
        }));
    test::spinEventLoop(50);
    ASSERT_EQ(desk.model->importedTracks->size(), 1);
    EXPECT_EQ(desk.model->importedTracks->front().name, QStringLiteral("YouTube Track"));
    desk.model->waitForLibraryWrites();
    const QStringList left =
        QDir(desk.downloads()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left.size(), 2) << left.join(u' ').toStdString(); // the finished download and the manifest
    EXPECT_EQ(log.lines().filter(QStringLiteral("interrupted downloads")).size(), 1);
}

namespace {

// The first of two desks on one home folder: a process of its own that downloads a link through
// the fake tool and says how the download ended and what its library then holds.
class DownloadingDesk {
  public:
    DownloadingDesk(const QString& documents, const Tools& tools, const QString& link) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VORLIX_DOWNLOADING_DESK_HOST), {documents, tools.ytDlp(), link});
    }
    ~DownloadingDesk() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            kill();
        }
    }
    DownloadingDesk(const DownloadingDesk&) = delete;
    DownloadingDesk& operator=(const DownloadingDesk&) = delete;

    // The rest of the line it says that begins with `word` and a space, once it has said it;
    // "(nothing)" when it does not.
    std::string said(const QString& word) {
        const QString start = word + u' ';
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).chopped(1);
                if (line.startsWith(start)) {
                    return line.mid(start.size()).toStdString();
                }
            }
            if (!process_.waitForReadyRead(20000)) {
                return "(nothing)";
            }
        }
    }
    // As a crash or kill -9 ends it.
    void kill() {
        process_.kill();
        process_.waitForFinished(10000);
    }

  private:
    QProcess process_;
};

} // namespace

// Two desks on one home folder, the second started while the first downloads. Wherever the first
// one's tool stands, the second's start leaves the download's marker and files alone and lists
// none of them, and the download completes and is listed. A desk killed while it downloads has
// let go of its download once its guard has ended the tool, and the next start removes what it
// left.
TEST(YouTubeDownload, ASecondDeskLeavesTheFirstDesksDownloadAlone) {
    struct Case {
        const char* what;
        // Where the first desk's tool stands when the second desk starts.
        const char* stage;
        // The download's file then, beside its marker.
        const char* extension;
        bool firstKilled;
    };
    const Case cases[] = {
        {"the tool writes its file", "partial", "wav", false},
        {"the file is converted and the tool has not ended", "converted", "mp3", false},
        {"the first desk was killed while its tool wrote", "partial", "wav", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Tools tools;
        QTemporaryDir documents;
        const QDir folder(test::downloadsOf(documents.path()));
        const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const test::MarkedProcessesEnded cleanUp{mark};
        DownloadingDesk first(documents.path(), tools, watch("pauses") + QStringLiteral("&mark=") + mark);
        const auto reached = [&](const QString& stage) {
            return test::waitUntil([&] { return QFileInfo::exists(tools.path(stage)); }, 20000);
        };
        const auto letGoOn = [&](const QString& stage) {
            return QFile(tools.path(stage + QStringLiteral(".go"))).open(QIODevice::WriteOnly);
        };
        ASSERT_TRUE(reached(QStringLiteral("partial")));
        if (QLatin1String(row.stage) == QLatin1String("converted")) {
            ASSERT_TRUE(letGoOn(QStringLiteral("partial")));
            ASSERT_TRUE(reached(QStringLiteral("converted")));
        }
        const QStringList markers = downloadMarkers(folder.path());
        ASSERT_EQ(markers.size(), 1);
        const QString pattern = markers.front().section(u'.', 1, 1);
        const QStringList download{markers.front(), pattern + u'.' + QLatin1String(row.extension)};
        ASSERT_TRUE(QFileInfo::exists(folder.filePath(download[1])));
        if (row.firstKilled) {
            first.kill();
            // Its guard ends the tool, and lets go of the download with it.
            ASSERT_TRUE(test::waitUntil([&] { return test::processesMarked(mark).isEmpty(); }, 5000));
        }

        // A file of the user's own, which the second desk lists once its start has looked.
        ASSERT_TRUE(QFile::copy(tools.path(QStringLiteral("fake-yt-dlp.mp3")),
                                folder.filePath(QStringLiteral("mine.mp3"))));
        LogCapture log("vorlix.library");
        ModelFixture second(256, [&](VorlixViewModel::Environment& environment) {
            environment.documentsFolder = documents.path();
            environment.ytDlpSearchPaths = {tools.ytDlp()};
        });
        ASSERT_TRUE(test::waitUntil([&] { return !second.model->importedTracks->isEmpty(); }));
        second.model->waitForLibraryWrites();
        QStringList listed;
        for (const VorlImportedTrack& track : second.model->importedTracks.get()) {
            listed << QFileInfo(track.url).fileName();
        }
        EXPECT_EQ(listed.join(u' ').toStdString(), "mine.mp3");
        const QStringList removals = log.lines().filter(QStringLiteral("interrupted downloads"));
        if (row.firstKilled) {
            for (const QString& name : download) {
                EXPECT_FALSE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
            }
            EXPECT_EQ(removals.join(u'\n').toStdString(),
                      (QStringLiteral("Removed the leftovers of interrupted downloads: ") + download[1] +
                       QStringLiteral(", ") + download[0])
                          .toStdString());
            continue;
        }
        for (const QString& name : download) {
            EXPECT_TRUE(QFileInfo::exists(folder.filePath(name))) << name.toStdString() << " was taken";
        }
        EXPECT_TRUE(removals.isEmpty()) << removals.join(u'\n').toStdString();

        ASSERT_TRUE(letGoOn(QStringLiteral("partial")) && letGoOn(QStringLiteral("converted")));
        const QString track = pattern + QStringLiteral(".mp3");
        EXPECT_EQ(first.said(QStringLiteral("done")), "✅ Download complete!");
        EXPECT_EQ(first.said(QStringLiteral("library")), track.toStdString());
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(track)));
        EXPECT_TRUE(downloadMarkers(folder.path()).isEmpty());
        QFile manifest(folder.filePath(QStringLiteral("downloads.json")));
        EXPECT_TRUE(manifest.open(QIODevice::ReadOnly));
        const QJsonArray entries = QJsonDocument::fromJson(manifest.readAll()).array();
        EXPECT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.isEmpty()
                      ? std::string()
                      : entries[0].toObject()[QStringLiteral("filename")].toString().toStdString(),
                  track.toStdString());
    }
}

// A tool that floods its progress moves the desk's bar and status at most once a display frame,
// the latest line each time; the lines between are read and passed over.
TEST(YouTubeDownload, AFloodOfProgressReachesTheDeskOnceAFrame) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    int progressWrites = 0;
    double shown = -1.0;
    QObject::connect(&model, &VorlixViewModel::downloadChanged, [&] {
        if (model.downloadProgress.get() != shown) {
            shown = model.downloadProgress.get();
            ++progressWrites;
        }
    });
    model.youtubeURL = watch("progressflood");
    model.downloadYouTubeAudio();
    int frames = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            desk.clock->advance(VorlixViewModel::progressFrameSeconds);
            ++frames;
            return model.downloadStatus.get() == QStringLiteral("⬇️ Downloading: 99%");
        },
        20000));
    EXPECT_DOUBLE_EQ(model.downloadProgress, 0.99 * 0.7 + 0.2);
    // The fixed steps (0, 0.1, 0.2), then at most one line a frame.
    EXPECT_LE(progressWrites, 3 + frames + 1) << frames << " frames";
    EXPECT_TRUE(model.isDownloading);
    desk.model.reset(); // ends the tool
}

// The tool's last line shows before the outcome replaces it, even when no display frame came
// since it arrived: here the desk's clock stands still, so only the first line had its frame.
TEST(YouTubeDownload, TheLastLineShowsBeforeTheOutcome) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    QList<std::pair<QString, double>> shown;
    QObject::connect(&model, &VorlixViewModel::downloadChanged, [&] {
        const std::pair<QString, double> now{model.downloadStatus.get(), model.downloadProgress.get()};
        if (shown.isEmpty() || shown.back() != now) {
            shown << now;
        }
    });
    model.youtubeURL = watch("lastprogress");
    model.downloadYouTubeAudio();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isDownloading.get(); }, 20000));
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ ERROR: the connection was reset"));
    const auto outcome = std::find_if(shown.begin(), shown.end(), [](const auto& state) {
        return state.first.startsWith(QStringLiteral("❌"));
    });
    ASSERT_NE(outcome, shown.begin());
    const std::pair<QString, double> last = *(outcome - 1);
    EXPECT_EQ(last.first, QStringLiteral("⬇️ Downloading: 55%"));
    EXPECT_DOUBLE_EQ(last.second, 0.555 * 0.7 + 0.2);
}

TEST(YouTubeDownload, ExitZeroWithoutThisDownloadsFileIsAFailure) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    // Another audio file in the folder is no proof that this download made anything.
    QDir().mkpath(desk.downloads());
    ASSERT_TRUE(QFile::copy(tools.path(QStringLiteral("fake-yt-dlp.mp3")),
                            QDir(desk.downloads()).filePath(QStringLiteral("older.mp3"))));
    LogCapture log("vorlix.library");
    ASSERT_TRUE(desk.run(watch("tail")));
    EXPECT_EQ(model.downloadStatus.get(),
              QStringLiteral("❌ Download finished but file not found. Check that ffmpeg is installed."));
    EXPECT_EQ(model.downloadProgress, 0.0);
    EXPECT_TRUE(model.importedTracks->isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("yt-dlp: exit 0 but no audio file found in ")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("stderr: ")).size(), 1);
}

TEST(YouTubeDownload, ChecksBeforeAnyWork) {
    Tools tools;
    DownloadDesk desk(tools);
    VorlixViewModel& model = *desk.model;
    struct Case {
        QString link;
        QString status;
    };
    for (const Case& c : {Case{QString(), "Please enter a URL"}, Case{"   ", "Invalid YouTube URL"},
                          Case{"-o /tmp/x https://www.youtube.com/watch?v=ok", "Invalid YouTube URL"},
                          Case{"--exec=touch https://youtu.be/x", "Invalid YouTube URL"},
                          Case{"https://vimeo.com/12345", "Invalid YouTube URL"},
                          Case{"https://youtube.com.evil.example/watch?v=ok", "Invalid YouTube URL"},
                          Case{"file:///etc/passwd#youtube.com", "Invalid YouTube URL"}}) {
        model.youtubeURL = c.link;
        model.downloadYouTubeAudio();
        EXPECT_EQ(model.downloadStatus.get(), c.status) << c.link.toStdString();
        EXPECT_FALSE(model.isDownloading);
    }
    EXPECT_FALSE(model.showYTDLPInstallAlert);
}

TEST(YouTubeDownload, AMissingToolAsksForTheInstallation) {
    ModelFixture desk; // yt-dlp is looked for in a place where it is not
    VorlixViewModel& model = *desk.model;
    EXPECT_FALSE(model.checkYTDLPIsInstalled());
    model.youtubeURL = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
    model.downloadYouTubeAudio();
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ yt-dlp not installed - Click INSTALL below"));
    EXPECT_TRUE(model.showYTDLPInstallAlert);
    EXPECT_FALSE(model.isDownloading);
    EXPECT_EQ(model.installCommand(), QStringLiteral("sudo apt install yt-dlp ffmpeg"));
}

TEST(YtDlpInstallation, HomebrewRouteAndAFailedDownloadReachTheStatusLine) {
    QTemporaryDir tools;
    const QString linuxbrew = tools.filePath(QStringLiteral("linuxbrew/bin/yt-dlp"));
    // A brew that installs yt-dlp into its prefix, when asked to, and one that only says it did.
    auto writeBrew = [&](const QString& name, const QByteArray& install) {
        const QString path = tools.filePath(name);
        EXPECT_TRUE(test::writeExecutable(path, "#!/bin/sh\n[ \"$1 $2\" = \"install yt-dlp\" ] || exit 5\n" +
                                                    install + "exit 0\n"));
        return path;
    };
    const QByteArray prefix = QFile::encodeName(QFileInfo(linuxbrew).absolutePath());
    const QString brew =
        writeBrew(QStringLiteral("brew"), "mkdir -p '" + prefix + "' && printf '#!/bin/sh\\n' > '" + prefix +
                                              "/yt-dlp' && chmod 755 '" + prefix + "/yt-dlp'\n");
    const QString idleBrew = writeBrew(QStringLiteral("idle-brew"), {});
    QStringList brews{brew};
    QStringList architectures;
    ModelFixture desk(256, [&](VorlixViewModel::Environment& environment) {
        environment.ytDlpSearchPaths = {tools.filePath(QStringLiteral("bin/yt-dlp")), linuxbrew};
        environment.cpuArchitecture = QStringLiteral("aarch64");
        environment.configureYtDlpInstaller = [&](YtDlpInstaller& installer) {
            architectures << installer.cpuArchitecture();
            installer.setBrewSearchPaths(brews);
            installer.setTargetPath(tools.filePath(QStringLiteral("bin/yt-dlp")));
            installer.setReleaseBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1/releases")));
        };
    });
    VorlixViewModel& model = *desk.model;
    EXPECT_FALSE(model.checkYTDLPIsInstalled());
    model.autoInstallYTDLP();
    EXPECT_TRUE(model.isInstallingYTDLP);
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("📦 Installing yt-dlp..."));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isInstallingYTDLP.get(); }, 20000));
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("✅ yt-dlp installed! You can now download."));
    EXPECT_FALSE(model.showYTDLPInstallAlert);
    // Installed means found: the next download does not ask to install again.
    EXPECT_TRUE(model.checkYTDLPIsInstalled());
    // The model and the installer agree on the processor.
    EXPECT_TRUE(model.isAppleSilicon());
    EXPECT_EQ(architectures, QStringList{QStringLiteral("aarch64")});

    QFile::remove(linuxbrew);
    brews = {idleBrew};
    LogCapture log("vorlix.library");
    model.autoInstallYTDLP();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isInstallingYTDLP.get(); }, 20000));
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ Auto-install failed"));
    EXPECT_TRUE(model.showYTDLPInstallAlert);
    EXPECT_FALSE(model.checkYTDLPIsInstalled());
    EXPECT_FALSE(QFileInfo::exists(tools.filePath(QStringLiteral("bin/yt-dlp"))));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Homebrew install failed: ")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Binary download failed: ")).size(), 1);
}

// The installation's download gives up on a server that stalls, timed on the desk's clock.
TEST(YtDlpInstallation, AStalledDownloadEndsTheInstallation) {
    QTemporaryDir tools;
    test::LoopbackServer server;
    server.set(QStringLiteral("/releases/latest/SHA2-256SUMS"), {200, "never sent", {}, false, true});
    ModelFixture desk(256, [&](VorlixViewModel::Environment& environment) {
        environment.ytDlpSearchPaths = {tools.filePath(QStringLiteral("bin/yt-dlp"))};
        environment.configureYtDlpInstaller = [&](YtDlpInstaller& installer) {
            installer.setBrewSearchPaths({});
            installer.setTargetPath(tools.filePath(QStringLiteral("bin/yt-dlp")));
            installer.setReleaseBaseUrl(QUrl(server.base()));
        };
    });
    VorlixViewModel& model = *desk.model;
    LogCapture log("vorlix.library");
    model.autoInstallYTDLP();
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    test::spinEventLoop(50);
    desk.clock->advance(YtDlpInstaller::kStallSeconds - 1.0);
    test::spinEventLoop(20);
    EXPECT_TRUE(model.isInstallingYTDLP);
    desk.clock->advance(1.0);
    test::spinEventLoop(20);
    ASSERT_FALSE(model.isInstallingYTDLP);
    EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("❌ Auto-install failed"));
    EXPECT_TRUE(model.showYTDLPInstallAlert);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Binary download failed: The download stalled")).size(), 1);
}

TEST(YtDlpInstallation, TheProcessorTestTakesQtsAndTheKernelsNames) {
    for (const auto& [name, arm] : {std::pair{"arm64", true}, {"aarch64", true}, {"x86_64", false}}) {
        ModelFixture desk(256, [&, name = name](VorlixViewModel::Environment& environment) {
            environment.cpuArchitecture = QString::fromLatin1(name);
        });
        EXPECT_EQ(desk.model->getMacArchitecture(), QString::fromLatin1(name));
        EXPECT_EQ(desk.model->isAppleSilicon(), arm) << name;
    }
    // Without a name given, this machine's as Qt reports it.
    ModelFixture desk;
    EXPECT_EQ(desk.model->getMacArchitecture(), QSysInfo::currentCpuArchitecture());
}
