#pragma once

#include "Vorlix/library/ToolGuard.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;

namespace vorlix {

class FileReplacement;

// Installs yt-dlp without elevated rights: with Homebrew when a brew executable is found, else
// by fetching the standalone Linux executable of the latest release, checking it against the
// release's SHA-256 list and putting it, executable, at ~/.local/bin/yt-dlp. Either way it counts
// as installed only when the yt-dlp resolver then finds the tool, so an install that lands where
// the desk never looks is no success. Everything runs on the main thread's event loop without
// blocking it. One installation per object.
class YtDlpInstaller : public QObject {
    Q_OBJECT

  public:
    // Status texts of the downloader card while and after an installation runs.
    static constexpr const char* kInstallingStatus = "📦 Installing yt-dlp...";
    static constexpr const char* kInstalledStatus = "✅ yt-dlp installed! You can now download.";
    static constexpr const char* kFailedStatus = "❌ Auto-install failed";
    // The command a user is offered to copy and run: Debian's package, never a script piped
    // into a shell.
    static constexpr const char* kDebianInstallCommand = "sudo apt install yt-dlp ffmpeg";

    // QSettings key (organization and application "Vorlix") of the release download address.
    static constexpr const char* kReleaseBaseUrlKey = "ytdlp/releaseBaseUrl";
    static constexpr const char* kDefaultReleaseBaseUrl =
        "https://github.com/yt-dlp/yt-dlp/releases/latest/download";
    static constexpr const char* kChecksumListName = "SHA2-256SUMS";
    // Limits applied while the bytes arrive, so an endless answer costs neither memory nor time.
    static constexpr qint64 kMaxChecksumListBytes = 1024 * 1024;
    static constexpr qint64 kMaxExecutableBytes = 512LL * 1024 * 1024;
    static constexpr qint64 kReadBufferBytes = 256 * 1024;
    // A transfer that brings less than kStallBytes in kStallSeconds has stalled and is given up:
    // a server that sends nothing, or drips a byte now and then, never holds the installation.
    static constexpr double kStallSeconds = 30.0;
    static constexpr qint64 kStallBytes = 16 * 1024;
    // Redirects followed for one file before the download is given up.
    static constexpr int kMaxRedirects = 10;

    // Arms a one-shot timer: `fire` runs once, `seconds` later, unless the timer is armed again
    // or disarmed (an empty `fire`) before. The installer's own runs on the system clock; tests
    // hand in a clock they move.
    using StallTimer = std::function<void(double seconds, std::function<void()> fire)>;

    explicit YtDlpInstaller(QObject* parent = nullptr);
    ~YtDlpInstaller() override;

    // The search path's folders, then Homebrew's usual Linux places.
    static QStringList defaultBrewSearchPaths();
    static QString defaultTargetPath();
    static QUrl configuredReleaseBaseUrl();
    // The release asset for a CPU architecture (isArm64Architecture decides).
    static QString assetName(const QString& cpuArchitecture);
    // The SHA-256 (lower-case hex) that a list in sha256sum format gives for `fileName`, or empty.
    static QString checksumFor(const QByteArray& checksumList, const QString& fileName);

    void setBrewSearchPaths(QStringList paths) { brewSearchPaths_ = std::move(paths); }
    void setTargetPath(QString path) { targetPath_ = std::move(path); }
    // Where the resolver looks for yt-dlp once an installation has run (ytDlpSearchPaths()).
    void setYtDlpSearchPaths(QStringList paths) { ytDlpSearchPaths_ = std::move(paths); }
    // Not owned; must outlive the installation. Without one the installer makes its own.
    void setNetworkAccessManager(QNetworkAccessManager* manager) { manager_ = manager; }
    void setReleaseBaseUrl(QUrl url) { releaseBaseUrl_ = std::move(url); }
    void setCpuArchitecture(QString architecture) { cpuArchitecture_ = std::move(architecture); }
    void setStallTimer(StallTimer timer) { stallTimer_ = std::move(timer); }

    const QString& targetPath() const { return targetPath_; }
    const QString& cpuArchitecture() const { return cpuArchitecture_; }
    // Why the installation failed, in a sentence for the user; empty unless it did.
    const QString& failure() const { return failure_; }

    // Starts the installation; returns at once. finished() follows exactly once.
    void start();
    bool isRunning() const { return running_; }

  signals:
    // One line about the download's steps (what is fetched, the checksum's verdict, where the
    // executable went, why it failed), for a screen that shows the installation's log.
    void progress(const QString& line);
    // installed: the resolver finds yt-dlp after brew or the download has run.
    void finished(bool installed);

  private:
    void startBrew(const QString& brew);
    void onBrewFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onBrewError(QProcess::ProcessError error);
    void giveUpBrew(const QString& description);
    void startDownload();
    using ReplySlot = void (YtDlpInstaller::*)();
    // Asks for `fileName` beside the release address; readyRead and finished go to the slots given.
    void fetch(const QString& fileName, ReplySlot onReadyRead, ReplySlot onFinished);
    void request(const QUrl& url);
    // Whether the body arriving is the file asked for; a redirect is followed, and any other
    // answer than 200 fails the download at once, its body never read.
    bool replyIsWanted();
    void followRedirect();
    // At the end of a transfer: reads what is left and says whether the download goes on (a
    // complete 200 answer); otherwise the download has failed.
    bool finishTransfer(ReplySlot readRest);
    void onChecksumListReadyRead();
    void onChecksumListFinished();
    void onExecutableReadyRead();
    void onExecutableFinished();
    // Counts bytes as they arrive; every kStallBytes of them give the transfer another
    // kStallSeconds.
    void noteArrival(qint64 bytes);
    void armStallTimer();
    void failDownload(const QString& description);
    // Why the executable could not be written, the system's reason last.
    QString writeFailure() const;
    void finish(bool installed);
    void dropReply();

    QStringList brewSearchPaths_;
    QString targetPath_;
    QStringList ytDlpSearchPaths_;
    QUrl releaseBaseUrl_;
    QString cpuArchitecture_;
    QPointer<QNetworkAccessManager> manager_;

    bool running_ = false;
    bool started_ = false;
    QProcess* brewProcess_ = nullptr;
    // brew and everything it starts end with the installer, and with the desk.
    std::unique_ptr<ToolGuard> brewGuard_;
    QNetworkReply* reply_ = nullptr;
    ReplySlot onReadyRead_ = nullptr;
    ReplySlot onFinished_ = nullptr;
    int redirectsFollowed_ = 0;
    QByteArray checksumList_;
    QString expectedChecksum_;
    std::unique_ptr<FileReplacement> executableFile_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 receivedBytes_ = 0;
    StallTimer stallTimer_;
    qint64 bytesSinceArmed_ = 0;
    QString failure_;
};

} // namespace vorlix
