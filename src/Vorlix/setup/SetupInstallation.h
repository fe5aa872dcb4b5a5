#pragma once

#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/setup/SetupShell.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <functional>

namespace vorlix {

class YtDlpInstaller;

struct SetupInstallResult {
    // 0: the installation went through. Anything else: it failed; notStarted when the shell
    // could not be started at all.
    static constexpr int notStarted = -1;
    int exitStatus = 0;
    // All the script and the download printed (its last part when it was long), or why the
    // shell could not start.
    QString output;
};

// The setup screen's installation: a script in a login shell (the user's profile sets the
// search path) that stops when yt-dlp is already there and else asks Homebrew when brew
// exists; when neither did it, the desk's own verified download of the release executable
// (YtDlpInstaller: HTTPS, SHA-256 against the release's list, ~/.local/bin/yt-dlp). No
// sudo, and no package manager is installed unattended. The output of both is read while
// it arrives and announced as it comes; the installation ends in finished() exactly once.
// Destroying it while it runs ends the script with everything it started.
class SetupInstallation : public QObject {
    Q_OBJECT

  public:
    // The script ends with this status when it leaves the installation to the download.
    static constexpr int directDownloadStatus = 3;
    // The output kept for the result: its last characters, where a failure's reason is.
    static constexpr qsizetype outputTailCharacters = 64 * 1024;
    static const QString script;

    struct Config {
        QString shell = SetupShell::program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The resolver's places: the script's "already there" looks at them, and so does
        // the download's final check.
        QStringList searchPaths = ytDlpSearchPaths();
        // Adjusts the download before it starts (tests point it at a loopback server).
        std::function<void(YtDlpInstaller&)> configureDownload;
    };

    // With the system's shell, environment and places.
    explicit SetupInstallation(QObject* parent = nullptr);
    explicit SetupInstallation(Config config, QObject* parent = nullptr);
    ~SetupInstallation() override;

    // The shell's arguments: a login shell running the script, with the places after it.
    QStringList shellArguments() const;

    void start();
    bool isRunning() const { return running_; }

  signals:
    // Output as it arrived, decoded as UTF-8 (bytes that are not become U+FFFD).
    void outputReceived(const QString& text);
    void finished(const SetupInstallResult& result);

  private:
    void append(const QString& text);
    void readOutput();
    void onScriptFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void startDownload();
    void finish(int exitStatus);

    Config config_;
    QProcess process_;
    ToolGuard guard_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    QPointer<YtDlpInstaller> download_;
    QString output_;
    bool started_ = false;
    bool running_ = false;
};

} // namespace vorlix

Q_DECLARE_METATYPE(vorlix::SetupInstallResult)
