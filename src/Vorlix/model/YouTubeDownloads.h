#pragma once

#include "Vorlix/model/Published.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vorlix {

class DeskClock;
class TrackLibrary;
class YtDlpInstaller;
struct YtDlpLineEffect;

// YouTube audio downloads through yt-dlp into the library's folder, and installing yt-dlp.
// Main thread only.
class YouTubeDownloads {
  public:
    struct Services {
        // Where yt-dlp is looked for, in order.
        QStringList ytDlpSearchPaths;
        // The processor's architecture as Qt names it; empty means this machine's.
        QString cpuArchitecture;
        // Adjusts each installer before it starts.
        std::function<void(YtDlpInstaller&)> configureInstaller;
    };

    // A download's progress lines move its bar and status at most this often: once a display frame.
    static constexpr double progressFrameSeconds = 1.0 / 60.0;

    // The download's values on the desk; its tracks join through the library.
    struct Desk {
        // Parent of the download jobs and installers; bounds the life of their results.
        QObject& owner;
        Published<QString>& youtubeURL;
        Published<bool>& isDownloading;
        Published<double>& downloadProgress;
        Published<QString>& downloadStatus;
        Published<bool>& showYTDLPInstallAlert;
        Published<bool>& isInstallingYTDLP;
        Published<QString>& ytDlpInstallFailure;
    };

    YouTubeDownloads(Desk desk, TrackLibrary& library, DeskClock& clock, Services services);
    YouTubeDownloads(const YouTubeDownloads&) = delete;
    YouTubeDownloads& operator=(const YouTubeDownloads&) = delete;

    bool isYtDlpInstalled() const;
    void download();
    QString architecture() const;
    void autoInstall();

  private:
    void perform(const QString& link);
    void applyLine(const YtDlpLineEffect& effect);

    Desk desk_;
    TrackLibrary& library_;
    DeskClock& clock_;
    Services services_;
};

} // namespace vorlix
