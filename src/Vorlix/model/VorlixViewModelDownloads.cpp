// YouTube audio downloads through yt-dlp, and installing yt-dlp.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/AudioFileSearch.h"
#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/ProcessorArchitecture.h"
#include "Vorlix/library/YouTubeLink.h"
#include "Vorlix/library/YtDlpDownloadJob.h"
#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/library/YtDlpLocator.h"

#include "common/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace vorlix {

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The Part's name rule: the file's base name without this download's prefix, or
// "YouTube Track" when nothing of its own is left.
QString downloadedTrackName(const QString& path, const QString& pattern) {
    QString name = baseNameWithoutLastExtension(path);
    name.remove(pattern + QLatin1Char('.'));
    if (name.startsWith(pattern) || name.isEmpty()) {
        return QStringLiteral("YouTube Track");
    }
    return name;
}

// The progress line waiting for the next display frame of one download.
struct ProgressFrames {
    explicit ProgressFrames(std::unique_ptr<DeskTimer> frameTimer) : timer(std::move(frameTimer)) {}
    std::unique_ptr<DeskTimer> timer;
    std::optional<YtDlpLineEffect> pending;
};

} // namespace

void VorlixViewModel::applyDownloadLine(const YtDlpLineEffect& effect) {
    downloadProgress = effect.progress;
    downloadStatus = effect.status;
}

bool VorlixViewModel::checkYTDLPIsInstalled() const {
    return !resolveYtDlp(environment_.ytDlpSearchPaths).isEmpty();
}

void VorlixViewModel::downloadYouTubeAudio() {
    if (youtubeURL->isEmpty()) {
        downloadStatus = QStringLiteral("Please enter a URL");
        return;
    }
    const QString link = youtubeURL->trimmed();
    // Checked before any work: nothing but an http(s) YouTube address reaches the tool.
    if (!isYouTubeLink(link)) {
        downloadStatus = QStringLiteral("Invalid YouTube URL");
        return;
    }
    if (!checkYTDLPIsInstalled()) {
        downloadStatus = QStringLiteral("❌ yt-dlp not installed - Click INSTALL below");
        showYTDLPInstallAlert = true;
        return;
    }
    isDownloading = true;
    downloadProgress = 0.0;
    downloadStatus = QStringLiteral("Starting download...");
    const QPointer<VorlixViewModel> self(this);
    postToMainThread(self, [link](VorlixViewModel& model) { model.performYouTubeDownload(link); });
}

void VorlixViewModel::performYouTubeDownload(const QString& link) {
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(downloadsDir_.toStdString()), folderError);
    if (folderError || !QFileInfo(downloadsDir_).isDir()) {
        downloadStatus = QStringLiteral("❌ Failed to create downloads directory");
        isDownloading = false;
        return;
    }
    downloadStatus = QStringLiteral("📋 Getting video info...");
    downloadProgress = 0.1;
    const QString executable = resolveYtDlp(environment_.ytDlpSearchPaths);
    if (executable.isEmpty()) {
        downloadStatus = QStringLiteral("❌ yt-dlp not found. Install with: sudo apt install yt-dlp ffmpeg");
        isDownloading = false;
        return;
    }
    const QString downloadId = YtDlpDownloadJob::newDownloadId();
    const QString pattern = YtDlpDownloadJob::namePattern(downloadId);
    // Until the download has succeeded its files are marked as ours and unfinished, so that a
    // kill or a crash never leaves a half-written file to pass for a track at the next start.
    const QString marker = downloadMarkerPath(downloadsDir_, pattern);
    QFile markerFile(marker);
    if (!markerFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        downloadStatus = QStringLiteral("❌ Could not prepare the download: ") + markerFile.errorString();
        downloadProgress = 0.0;
        isDownloading = false;
        return;
    }
    markerFile.close();
    auto* job = new YtDlpDownloadJob(executable, link,
                                     YtDlpDownloadJob::outputTemplate(downloadsDir_, downloadId), this);
    // The job emits no line after it has finished, so a late line never overwrites the outcome
    // written below. A tool can write thousands of progress lines a second: the latest of them
    // reaches the desk, and so the screen, at most once a display frame.
    auto frames = std::make_shared<ProgressFrames>(environment_.clock->makeTimer());
    connect(job, &YtDlpDownloadJob::lineEffect, this, [this, frames](const YtDlpLineEffect& effect) {
        if (effect.kind == YtDlpLineEffect::None) {
            return;
        }
        if (frames->timer->isActive()) {
            frames->pending = effect;
            return;
        }
        applyDownloadLine(effect);
        frames->timer->start(intervalOfSeconds(progressFrameSeconds), true,
                             [this, weak = std::weak_ptr<ProgressFrames>(frames)] {
                                 const auto held = weak.lock();
                                 if (held && held->pending) {
                                     applyDownloadLine(*std::exchange(held->pending, std::nullopt));
                                 } else if (held) {
                                     held->timer->stop();
                                 }
                             });
    });
    // What the outcome writes replaces any line still waiting for its frame.
    auto endFrames = [frames] {
        frames->timer->stop();
        frames->pending.reset();
    };
    connect(job, &YtDlpDownloadJob::launchFailed, this,
            [this, job, marker, endFrames](const QString& description) {
                endFrames();
                QFile::remove(marker); // nothing was written
                downloadStatus = QStringLiteral("❌ Could not launch yt-dlp: ") + description;
                downloadProgress = 0.0;
                isDownloading = false;
                job->deleteLater();
            });
    connect(
        job, &YtDlpDownloadJob::finished, this,
        [this, job, pattern, marker, endFrames](int exitStatus, const QString& errorText) {
            endFrames();
            job->deleteLater();
            if (exitStatus != 0) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("yt-dlp failed (exit %1): ").arg(exitStatus) + ytDlpLogLine(errorText);
                downloadStatus = QStringLiteral("❌ ") + ytDlpFailureMessage(errorText, exitStatus);
                downloadProgress = 0.0;
                isDownloading = false;
                return;
            }
            // Only a file of this download counts: another audio file in the folder is
            // no proof that this download produced anything.
            const QString found = findMostRecentAudio(downloadsDir_, pattern);
            if (found.isEmpty() || !QFileInfo(found).fileName().contains(pattern)) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("yt-dlp: exit 0 but no audio file found in ") + downloadsDir_;
                qCWarning(vorlixLibrary).noquote() << QStringLiteral("stderr: ") + ytDlpLogLine(errorText);
                downloadStatus =
                    QStringLiteral("❌ Download finished but file not found. Check that ffmpeg is installed.");
                downloadProgress = 0.0;
                isDownloading = false;
                return;
            }
            // The file is whole: from here on it is a track (a failed run keeps its marker, so
            // what it left is removed at the next start).
            QFile::remove(marker);
            VorlImportedTrack track(found);
            track.name = downloadedTrackName(found, pattern);
            importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) { tracks.append(track); });
            selectedImportId = track.id;
            downloadStatus = QStringLiteral("✅ Download complete!");
            youtubeURL = QString();
            downloadProgress = 1.0;
            saveDownloadsManifest();
            startWaveformTask(track);
            isDownloading = false;
        });
    downloadStatus = QStringLiteral("⬇️ Downloading audio...");
    downloadProgress = 0.2;
    job->start();
}

// --- installing yt-dlp ---

QString VorlixViewModel::getMacArchitecture() const {
    return environment_.cpuArchitecture.isEmpty() ? currentCpuArchitecture() : environment_.cpuArchitecture;
}

bool VorlixViewModel::isAppleSilicon() const {
    return isArm64Architecture(getMacArchitecture());
}

QString VorlixViewModel::installCommand() const {
    return QStringLiteral("sudo apt install yt-dlp ffmpeg");
}

void VorlixViewModel::autoInstallYTDLP() {
    isInstallingYTDLP = true;
    ytDlpInstallFailure = QString();
    downloadStatus = text(YtDlpInstaller::kInstallingStatus);
    auto* installer = new YtDlpInstaller(this);
    installer->setYtDlpSearchPaths(environment_.ytDlpSearchPaths);
    installer->setCpuArchitecture(getMacArchitecture());
    // Its stall limit runs on the desk's clock.
    std::shared_ptr<DeskTimer> stallTimer = environment_.clock->makeTimer();
    installer->setStallTimer([stallTimer](double seconds, std::function<void()> fire) {
        if (fire) {
            stallTimer->start(intervalOfSeconds(seconds), false, std::move(fire));
        } else {
            stallTimer->stop();
        }
    });
    if (environment_.configureYtDlpInstaller) {
        environment_.configureYtDlpInstaller(*installer);
    }
    connect(installer, &YtDlpInstaller::finished, this, [this, installer](bool installed) {
        installer->deleteLater();
        isInstallingYTDLP = false;
        if (installed) {
            downloadStatus = text(YtDlpInstaller::kInstalledStatus);
        } else {
            ytDlpInstallFailure = installer->failure();
            downloadStatus = text(YtDlpInstaller::kFailedStatus);
            showYTDLPInstallAlert = true;
        }
    });
    installer->start();
}

} // namespace vorlix
