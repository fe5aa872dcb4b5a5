#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/KeyboardEvent.h"
#include "Vorlix/model/VorlixKeyboardHost.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorlix {

class VorlixDiscoLights;
class VorlixFlashPresenter;

// The keyboard shortcuts: the monitors that hear the desk's keys, the table that turns a key
// into an action of the model, the arrows' fine adjust and the tuning pulse with its banner.
// Acts only through the model's public surface. Main thread only.
class KeyDispatch {
  public:
    // The app's key monitors with their typing gate, and the disco lights the keys drive;
    // not owned, and either may be missing (then no key arrives, the lights stay off).
    struct Services {
        VorlixKeyboardHost* keyboardHost = nullptr;
        VorlixDiscoLights* discoLights = nullptr;
    };

    KeyDispatch(VorlixViewModel& model, Services services, VorlixFlashPresenter& flashes, DeskClock& clock);
    ~KeyDispatch();
    KeyDispatch(const KeyDispatch&) = delete;
    KeyDispatch& operator=(const KeyDispatch&) = delete;

    // Removes both monitors, then installs them again while shortcuts are on.
    void installMonitorIfNeeded();
    void removeMonitor();
    // Drops the banner's pending dismissal (the desk's end).
    void stopBanner();

  private:
    using TuningPulseTarget = VorlixViewModel::TuningPulseTarget;
    enum class FineAdjustTarget { master, bpm, importVol, postFX };
    struct TuningContent {
        QString title;
        QString subtitle;
        double meter = 0.0;
    };

    VorlixKeyboardHost& keyboardHost() const;
    VorlixDiscoLights& discoLights() const;
    // Runs the first matching shortcut; true when one ran (the key is taken).
    bool handle(const KeyboardEvent& event);
    // Whether handle() would take the key; changes nothing.
    bool claims(const KeyboardEvent& event) const;
    bool textFieldIsFirstResponder() const;
    void flashShortcutAck(const QString& title, const QString& subtitle, double meter,
                          const QString& keyCaption);
    void flashTransportOverlayAfterToggle(const QString& keyCaption);
    static bool isArrowKeyEvent(const KeyboardEvent& event);
    void registerFineAdjustArm(const QString& key, KeyModifiers modifiers, const KeyboardEvent& event);
    bool handleArrowFineAdjust(const KeyboardEvent& event, KeyModifiers modifiers);
    static QString arrowKeyCaption(KeyModifiers modifiers, bool up);
    static FineAdjustTarget fineAdjustTargetFrom(const std::optional<QString>& armedKey);
    void signalTuningPulse(TuningPulseTarget target, int direction, const QString& keyCaption);
    TuningContent tuningWaveformOverlayContent(TuningPulseTarget target, int direction) const;

    VorlixViewModel& model_;
    Services services_;
    VorlixFlashPresenter& flashes_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> bannerDismiss_;
    VorlixKeyMonitor keyMonitor_;
    VorlixKeyMonitor localKeyMonitor_;
    std::optional<QString> fineAdjustArmKey_;
    std::optional<double> fineAdjustExpiry_;
};

} // namespace vorlix
