#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/setup/SetupInstallation.h"
#include "Vorlix/setup/SetupState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vorlix {

// The setup screen's state and its four actions: check for yt-dlp, install it, copy the
// install command, and hand over to the deck. Everything it waits for is injected (the
// search, the installation, the clock, the clipboard, the stored flag), so each step can be
// driven by hand. Everything it started belongs to it: destroying it stops its timers, its
// search and its installation, and no answer arrives afterwards. Main thread only.
class VorlixSetupController : public QObject {
    Q_OBJECT

  public:
    static inline const QString setupSeenKey = QStringLiteral("VorlixSetupSeen");
    static constexpr double checkDelaySeconds = 0.6;
    static constexpr double copiedSeconds = 2.5;
    static constexpr double launchDelaySeconds = 1.5;
    static inline const QString startingInstallation = QStringLiteral("Starting installation…");
    static inline const QString notFoundAfterInstall = QStringLiteral("yt-dlp not found after install.");
    static const QString command;

    // A running search or installation; calling it stops the work, and its answer never comes.
    using Stop = std::function<void()>;

    struct Services {
        // Looks for yt-dlp; `answer` runs on the main thread once, later.
        std::function<Stop(std::function<void(bool found)> answer)> detect;
        // Installs yt-dlp as a child of `owner`; `output` runs for each piece of output as it
        // arrives, `done` once at the end, both on the main thread.
        std::function<Stop(QObject* owner, std::function<void(const QString& text)> output,
                           std::function<void(const SetupInstallResult& result)> done)>
            install;
        std::shared_ptr<DeskClock> clock;
        std::function<void(const QString& text)> copyToClipboard;
        // Stores true under "VorlixSetupSeen"; returns at once.
        std::function<void()> storeSetupSeen;

        // The login shell and the resolver, the installation script with the verified
        // download, the steady clock, the desktop's clipboard and the user's settings, written
        // on a background thread (backgroundPool()).
        static Services system();
    };

    explicit VorlixSetupController(Services services, QObject* parent = nullptr);
    ~VorlixSetupController() override;

    const SetupState& state() const { return state_; }
    bool copied() const { return copied_; }
    const QString& installLog() const { return installLog_; }
    bool isSetupDone() const { return setupDone_; }

    // The screen came on: the first check starts. Later calls do nothing.
    void appear();
    // Shows the checking card and asks for yt-dlp 0.6 s later.
    void checkInstallation();
    void autoInstall();
    // Puts the command on the clipboard; "Copied!" shows for 2.5 s after the latest copy.
    void copyCommand();
    // Stores the flag and hands over to the deck. Final: later calls store the flag again
    // and nothing else; pending work is dropped.
    void launch();

  signals:
    void stateChanged();
    void copiedChanged();
    void installLogChanged();
    // Once, at the hand-over.
    void setupDone();

  private:
    void setState(SetupState state);
    void detect(std::function<void(bool found)> answer);
    void stopWork();
    void onInstallFinished(const SetupInstallResult& result);

    Services services_;
    SetupState state_ = SetupState::checking();
    bool copied_ = false;
    QString installLog_;
    bool appeared_ = false;
    bool setupDone_ = false;
    // Each new check or installation makes the answers of older ones stale.
    quint64 generation_ = 0;
    Stop stopDetection_;
    Stop stopInstallation_;
    std::unique_ptr<DeskTimer> checkTimer_;
    std::unique_ptr<DeskTimer> copiedTimer_;
    std::unique_ptr<DeskTimer> launchTimer_;
};

} // namespace vorlix
