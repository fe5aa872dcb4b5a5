// YouTube audio downloads through yt-dlp, and installing yt-dlp.
#include "Vorlix/model/YouTubeDownloads.h"

#include "Vorlix/library/AudioFileSearch.h"
#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/ProcessorArchitecture.h"
#include "Vorlix/library/YouTubeLink.h"
#include "Vorlix/library/YtDlpDownloadJob.h"
#include "Vorlix/library/YtDlpInstaller.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/TrackLibrary.h"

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

// A downloaded track's name: the file's base name without this download's prefix, or
// "YouTube Track" when nothing of its own is left.
QString downloadedTrackName(const QString& path, const QString& pattern) {
    QString name = baseNameWithoutLastExtension(path);
    name.remove(pattern + QLatin1Char('.'));
    if (name.startsWith(pattern) || name.isEmpty()) {
        return QStringLiteral("YouTube Track");
    }
    return name;
}

} // namespace

YouTubeDownloads::YouTubeDownloads(Desk desk, TrackLibrary& library, DeskClock& clock, Services services)
    : desk_(desk), library_(library), clock_(clock), services_(std::move(services)) {}

void YouTubeDownloads::applyLine(const YtDlpLineEffect& effect) {
    desk_.downloadProgress = effect.progress;
    desk_.downloadStatus = effect.status;
}

bool YouTubeDownloads::isYtDlpInstalled() const {
    return !resolveYtDlp(services_.ytDlpSearchPaths).isEmpty();
}

void YouTubeDownloads::download() {
    if (desk_.youtubeURL->isEmpty()) {
        desk_.downloadStatus = QStringLiteral("Please enter a URL");
        return;
    }
    const QString link = desk_.youtubeURL->trimmed();
    // Checked before any work: nothing but an http(s) YouTube address reaches the tool.
    if (!isYouTubeLink(link)) {
        desk_.downloadStatus = QStringLiteral("Invalid YouTube URL");
        return;
    }
    if (!isYtDlpInstalled()) {
        desk_.downloadStatus = QStringLiteral("❌ yt-dlp not installed - Click INSTALL below");
        desk_.showYTDLPInstallAlert = true;
        return;
    }
    desk_.isDownloading = true;
    desk_.downloadProgress = 0.0;
    desk_.downloadStatus = QStringLiteral("Starting download...");
    postToMainThread(QPointer<QObject>(&desk_.owner), [this, link](QObject&) { perform(link); });
}

void YouTubeDownloads::perform(const QString& link) {
    const QString folder = library_.directory();
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), folderError);
    if (folderError || !QFileInfo(folder).isDir()) {
        desk_.downloadStatus = QStringLiteral("❌ Failed to create downloads directory");
        desk_.isDownloading = false;
        return;
    }
    desk_.downloadStatus = QStringLiteral("📋 Getting video info...");
    desk_.downloadProgress = 0.1;
    const QString executable = resolveYtDlp(services_.ytDlpSearchPaths);
    if (executable.isEmpty()) {
        desk_.downloadStatus =
            QStringLiteral("❌ yt-dlp not found. Install with: sudo apt install yt-dlp ffmpeg");
        desk_.isDownloading = false;
        return;
    }
    // Until the download has succeeded its files are marked as ours and unfinished, so that a
    // kill or a crash never leaves a half-written file to pass for a track at the next start. The
    // desk holds the marker while the download may write, so another desk's start leaves it be.
    QString downloadId;
    std::shared_ptr<DownloadMarker> marker;
    QString markerError;
    // A start of another desk can take a marker in the moment before it is held: a new one, under
    // a new id, is made then.
    for (int attempt = 0; attempt < 3 && !marker; ++attempt) {
        downloadId = YtDlpDownloadJob::newDownloadId();
        marker = DownloadMarker::make(downloadMarkerPath(folder, YtDlpDownloadJob::namePattern(downloadId)),
                                      &markerError);
    }
    if (!marker) {
        desk_.downloadStatus = QStringLiteral("❌ Could not prepare the download: ") + markerError;
        desk_.downloadProgress = 0.0;
        desk_.isDownloading = false;
        return;
    }
    const QString pattern = YtDlpDownloadJob::namePattern(downloadId);
    auto* job = new YtDlpDownloadJob(executable, link, YtDlpDownloadJob::outputTemplate(folder, downloadId),
                                     &desk_.owner);
    job->holdWhileRunning(marker->descriptor());
    // The job announces no line after it has finished, so a late line never overwrites the
    // outcome written below. A tool can write thousands of progress lines a second: the latest
    // of them reaches the desk, and so the screen, at most once a display frame.
    std::shared_ptr<DeskTimer> frames = clock_.makeTimer();
    const QPointer<YtDlpDownloadJob> guardedJob(job);
    auto takeLine = [this, guardedJob] {
        const std::optional<YtDlpLineEffect> effect =
            guardedJob ? guardedJob->takeLineEffect() : std::nullopt;
        if (effect) {
            applyLine(*effect);
        }
        return effect.has_value();
    };
    QObject::connect(job, &YtDlpDownloadJob::lineEffectReady, &desk_.owner, [frames, takeLine] {
        // While the frames run, the next one takes it.
        if (frames->isActive() || !takeLine()) {
            return;
        }
        frames->start(intervalOfSeconds(progressFrameSeconds), true,
                      [takeLine, weak = std::weak_ptr<DeskTimer>(frames)] {
                          const auto held = weak.lock();
                          if (held && !takeLine()) {
                              held->stop();
                          }
                      });
    });
    // The last line's effect is the state the outcome follows.
    auto endFrames = [frames, takeLine] {
        frames->stop();
        takeLine();
    };
    QObject::connect(job, &YtDlpDownloadJob::launchFailed, &desk_.owner,
                     [this, job, marker, endFrames](const QString& description) {
                         endFrames();
                         marker->remove(); // nothing was written
                         desk_.downloadStatus = QStringLiteral("❌ Could not launch yt-dlp: ") + description;
                         desk_.downloadProgress = 0.0;
                         desk_.isDownloading = false;
                         job->deleteLater();
                     });
    QObject::connect(
        job, &YtDlpDownloadJob::finished, &desk_.owner,
        [this, job, pattern, marker, folder, endFrames](int exitStatus, const QString& errorText) {
            endFrames();
            job->deleteLater();
            if (exitStatus != 0) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("yt-dlp failed (exit %1): ").arg(exitStatus) + ytDlpLogLine(errorText);
                desk_.downloadStatus = QStringLiteral("❌ ") + ytDlpFailureMessage(errorText, exitStatus);
                desk_.downloadProgress = 0.0;
                desk_.isDownloading = false;
                return;
            }
            // Only a file of this download counts: another audio file in the folder is
            // no proof that this download produced anything.
            const QString found = findMostRecentAudio(folder, pattern);
            if (found.isEmpty() || !QFileInfo(found).fileName().contains(pattern)) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("yt-dlp: exit 0 but no audio file found in ") + folder;
                qCWarning(vorlixLibrary).noquote() << QStringLiteral("stderr: ") + ytDlpLogLine(errorText);
                desk_.downloadStatus =
                    QStringLiteral("❌ Download finished but file not found. Check that ffmpeg is installed.");
                desk_.downloadProgress = 0.0;
                desk_.isDownloading = false;
                return;
            }
            // The file is whole: from here on it is a track (a failed run keeps its marker, let
            // go of with the job, so what it left is removed at the next start).
            marker->remove();
            VorlImportedTrack track(found);
            track.name = downloadedTrackName(found, pattern);
            library_.add(track, TrackLibrary::Arrival::downloaded);
            desk_.downloadStatus = QStringLiteral("✅ Download complete!");
            desk_.youtubeURL = QString();
            desk_.downloadProgress = 1.0;
            desk_.isDownloading = false;
        });
    desk_.downloadStatus = QStringLiteral("⬇️ Downloading audio...");
    desk_.downloadProgress = 0.2;
    job->start();
}

// --- installing yt-dlp ---

QString YouTubeDownloads::architecture() const {
    return services_.cpuArchitecture.isEmpty() ? currentCpuArchitecture() : services_.cpuArchitecture;
}

void YouTubeDownloads::autoInstall() {
    desk_.isInstallingYTDLP = true;
    desk_.ytDlpInstallFailure = QString();
    desk_.downloadStatus = text(YtDlpInstaller::kInstallingStatus);
    auto* installer = new YtDlpInstaller(&desk_.owner);
    installer->setYtDlpSearchPaths(services_.ytDlpSearchPaths);
    installer->setCpuArchitecture(architecture());
    // Its stall limit runs on the desk's clock.
    std::shared_ptr<DeskTimer> stallTimer = clock_.makeTimer();
    installer->setStallTimer([stallTimer](double seconds, std::function<void()> fire) {
        if (fire) {
            stallTimer->start(intervalOfSeconds(seconds), false, std::move(fire));
        } else {
            stallTimer->stop();
        }
    });
    if (services_.configureInstaller) {
        services_.configureInstaller(*installer);
    }
    QObject::connect(installer, &YtDlpInstaller::finished, &desk_.owner, [this, installer](bool installed) {
        installer->deleteLater();
        desk_.isInstallingYTDLP = false;
        if (installed) {
            desk_.downloadStatus = text(YtDlpInstaller::kInstalledStatus);
        } else {
            desk_.ytDlpInstallFailure = installer->failure();
            desk_.downloadStatus = text(YtDlpInstaller::kFailedStatus);
            desk_.showYTDLPInstallAlert = true;
        }
    });
    installer->start();
}

} // namespace vorlix
