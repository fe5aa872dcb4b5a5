#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/KeyboardEvent.h"
#include "Vorlix/model/KeyboardShortcuts.h"
#include "Vorlix/model/Published.h"
#include "Vorlix/model/VorlixKeyboardHost.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

class VorlixDiscoLights;
class VorlixFlashPresenter;

// The keyboard shortcuts: the monitors that hear the desk's keys, the table that turns a key
// into an action of the desk, the arrows' fine adjust and the tuning pulse with its banner.
// Acts only through the desk it is given. Main thread only.
class KeyDispatch {
  public:
    // How long a key press points the arrows at its control.
    static constexpr double fineAdjustArmSeconds = 1.18;
    // How long the waveform's tuning banner stays after the last nudge.
    static constexpr double keyboardFXBannerSeconds = 1.25;

    // What the keys read, move and call on the desk.
    struct Desk {
        // Bounds the life of key events heard elsewhere and handled on a later turn.
        QObject& owner;
        const Published<bool>& keyboardShortcutsEnabled;
        Published<qint64>& youtubeFocusTick;
        Published<bool>& keyboardTrainerRequested;
        Published<std::optional<TuningPulseTarget>>& tuningPulseTarget;
        Published<qint64>& tuningPulseDirection;
        Published<quint64>& tuningPulseGeneration;
        Published<bool>& waveformKeyboardFXOn;
        Published<QString>& waveformKeyboardFXTitle;
        Published<QString>& waveformKeyboardFXSubtitle;
        Published<double>& waveformKeyboardFXMeter;
        const Published<bool>& isPlaying;
        const Published<double>& bpm;
        Published<double>& masterVolume;
        Published<double>& importVolume;
        Published<double>& postFXGain;
        std::function<void(int index, bool showPerformOverlay, const QString& keyCaption)> hitPad;
        std::function<void()> toggleTransport;
        std::function<void(double)> setTempo;
        std::function<void()> stopLayers;
        std::function<void()> openFilePicker;
        std::function<void()> playTestTone;
        std::function<void()> resetRack;
        std::function<void()> applyBoldMix;
        std::function<void()> applyMix;
    };

    // The app's key monitors with their typing gate, and the disco lights the keys drive;
    // not owned, and either may be missing (then no key arrives, the lights stay off).
    struct Services {
        VorlixKeyboardHost* keyboardHost = nullptr;
        VorlixDiscoLights* discoLights = nullptr;
    };

    KeyDispatch(Desk desk, Services services, VorlixFlashPresenter& flashes, DeskClock& clock);
    ~KeyDispatch();
    KeyDispatch(const KeyDispatch&) = delete;
    KeyDispatch& operator=(const KeyDispatch&) = delete;

    // Removes both monitors, then installs them again while shortcuts are on.
    void installMonitorIfNeeded();
    void removeMonitor();
    // Drops the banner's pending dismissal (the desk's end).
    void stopBanner();

  private:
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

    Desk desk_;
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
