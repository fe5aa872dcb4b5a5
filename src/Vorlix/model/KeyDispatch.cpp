// Keyboard control: shortcut dispatch, the arrow fine adjust and the tuning pulse.
#include "Vorlix/model/KeyDispatch.h"

#include "Vorlix/model/KeyCaptions.h"
#include "Vorlix/model/MixAndEffects.h"
#include "Vorlix/model/VorlixDiscoLights.h"
#include "Vorlix/model/VorlixFlashPresenter.h"

#include "common/MainThread.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

namespace vorlix {

namespace {

using EventKind = VorlixKeyboardHost::EventKind;

// Modifier glyphs, written as the shortcuts are named everywhere and turned into
// this desktop's key names by the caption table.
const QString kCommand = QString(QChar(0x2318));
const QString kOption = QString(QChar(0x2325));
const QString kShift = QString(QChar(0x21E7));
const QString kUpArrow = QString(QChar(0x2191));
const QString kDownArrow = QString(QChar(0x2193));
// Ends in a space so it can prefix a flash title directly.
const QString kMirrorBall = QString::fromUcs4(U"\U0001FAA9 ");

// The rows of the key table, in the order they are tried.
enum class ShortcutRow {
    // No row matched, and the key is not taken.
    none,
    importFiles,
    youtubeFocus,
    resetEffects,
    padDigit,
    padLetter,
    transportSpace,
    stopAll,
    transportM,
    tempoDown,
    tempoUp,
    masterDown,
    masterUp,
    boldPA,
    testTone,
    keyboardLab,
    discoMode,
    fullScreenDisco,
    escapeFullScreenDisco,
};

struct ShortcutMatch {
    ShortcutRow row = ShortcutRow::none;
    // Set only for the two pad rows; it is -1 for every other row.
    int padIndex = -1;
};

// First match wins, and the comparison is exact, case included, so "A" does not match an "a" row.
template <std::size_t size>
ShortcutRow rowOfKey(const std::array<std::pair<const char*, ShortcutRow>, size>& rows, const QString& key) {
    for (const auto& [rowKey, row] : rows) {
        if (key == QLatin1String(rowKey)) {
            return row;
        }
    }
    return ShortcutRow::none;
}

// The first row of the key table that `key` with `modifiers` matches. Escape matches
// only while the full-screen disco window is up.
ShortcutMatch matchShortcutRow(const QString& key, KeyModifiers modifiers, int keyCode,
                               bool fullScreenDisco) {
    // Tried before the pads, so a key in this table held with Ctrl acts here even if a pad shares
    // it.
    static const std::array<std::pair<const char*, ShortcutRow>, 3> commandKeys{{
        {"a", ShortcutRow::importFiles},
        {"y", ShortcutRow::youtubeFocus},
        {"r", ShortcutRow::resetEffects},
    }};
    // Only Ctrl is tested; other held modifiers do not stop the match, so Ctrl+Shift+A still
    // imports.
    if (modifiers.testFlag(KeyModifier::ctrl)) {
        if (const ShortcutRow row = rowOfKey(commandKeys, key); row != ShortcutRow::none) {
            return {row};
        }
    }
    // Pads take any modifiers: a Ctrl chord on a pad key still fires the pad.
    if (const qsizetype digit = KeyboardShortcuts::padKeyDigits().indexOf(key); digit >= 0) {
        return {ShortcutRow::padDigit, static_cast<int>(digit)};
    }
    if (const qsizetype letter = KeyboardShortcuts::padKeyLetters().indexOf(key); letter >= 0) {
        return {ShortcutRow::padLetter, static_cast<int>(letter)};
    }
    // Any modifier flag at all, the keypad flag included, keeps a key out of this table.
    if (!modifiers) {
        static const std::array<std::pair<const char*, ShortcutRow>, 13> plainKeys{{
            {" ", ShortcutRow::transportSpace},
            {"s", ShortcutRow::stopAll},
            {"m", ShortcutRow::transportM},
            {"[", ShortcutRow::tempoDown},
            {"]", ShortcutRow::tempoUp},
            {"-", ShortcutRow::masterDown},
            {"=", ShortcutRow::masterUp},
            {"+", ShortcutRow::masterUp},
            {"b", ShortcutRow::boldPA},
            {"j", ShortcutRow::testTone},
            {"l", ShortcutRow::keyboardLab},
            {"d", ShortcutRow::discoMode},
            {"f", ShortcutRow::fullScreenDisco},
        }};
        if (const ShortcutRow row = rowOfKey(plainKeys, key); row != ShortcutRow::none) {
            return {row};
        }
    }
    // Escape is matched by key code, not text, and only after every text row has failed.
    if (keyCode == Qt::Key_Escape && fullScreenDisco) {
        return {ShortcutRow::escapeFullScreenDisco};
    }
    return {};
}

// Stands in while the app gives no host: no key ever arrives, nothing is typed.
class NoKeyboardHost final : public VorlixKeyboardHost {
  public:
    // Token 0 is what the rest of the code receives when there is no real host.
    MonitorToken addGlobalMonitor(EventKinds, Handler) override { return 0; }
    MonitorToken addLocalMonitor(EventKinds, Role, Handler, Claim) override { return 0; }
    void removeMonitor(MonitorToken) override {}
    bool shortcutsSuspended() const override { return false; }
};
NoKeyboardHost noKeyboardHost;

// Stands in while the app gives no disco lights: they stay off.
class NoDiscoLights final : public VorlixDiscoLights {
  public:
    bool discoModeOn() const override { return false; }
    void toggleDiscoMode() override {}
    // A fixed mid level that never changes, since the adjusters do nothing.
    double discoIntensityLevel() const override { return 0.5; }
    void increaseIntensity() override {}
    void decreaseIntensity() override {}
    bool fullScreenDiscoOn() const override { return false; }
    void setFullScreenDiscoOn(bool) override {}
    void showFullScreenDisco() override {}
    void hideFullScreenDisco() override {}
};
NoDiscoLights noDiscoLights;

} // namespace

KeyDispatch::KeyDispatch(Desk desk, Services services, VorlixFlashPresenter& flashes, DeskClock& clock)
    : desk_(std::move(desk)), services_(services), flashes_(flashes), clock_(clock) {}

KeyDispatch::~KeyDispatch() = default;

// --- monitors ---

void KeyDispatch::installMonitorIfNeeded() {
    // Monitors are removed before any reinstall, so repeated calls never stack handlers; when
    // shortcuts are disabled, none are left installed.
    removeMonitor();
    if (!desk_.keyboardShortcutsEnabled) {
        return;
    }
    // Guards every handler below: once the owner is gone, the local handlers answer false without
    // calling into this object.
    QPointer<QObject> self(&desk_.owner);
    VorlixKeyboardHost& host = keyboardHost();
    // Another application's key can be neither taken nor changed; it is dispatched on a
    // later turn of the main loop, when the gate is read again.
    const auto elsewhere = [this, self](const KeyboardEvent& event) {
        // The event is copied into the posted task, because it is dispatched only on a later turn
        // of the loop.
        postToMainThread(self, [this, event](QObject&) { handle(event); });
        return false;
    };
    keyMonitor_ = VorlixKeyMonitor(host, host.addGlobalMonitor(EventKind::keyDown, elsewhere));
    // The claim callback applies the same rules as handle() but acts on nothing.
    localKeyMonitor_ = VorlixKeyMonitor(
        host, host.addLocalMonitor(
                  EventKind::keyDown, VorlixKeyboardHost::Role::handling,
                  [this, self](const KeyboardEvent& event) { return self && handle(event); },
                  [this, self](const KeyboardEvent& event) { return self && claims(event); }));
}

void KeyDispatch::removeMonitor() {
    keyMonitor_.reset();
    localKeyMonitor_.reset();
}

void KeyDispatch::stopBanner() {
    bannerDismiss_.reset();
}

VorlixKeyboardHost& KeyDispatch::keyboardHost() const {
    return services_.keyboardHost ? *services_.keyboardHost : noKeyboardHost;
}

VorlixDiscoLights& KeyDispatch::discoLights() const {
    return services_.discoLights ? *services_.discoLights : noDiscoLights;
}

bool KeyDispatch::textFieldIsFirstResponder() const {
    // The host's suspension flag is taken as a text field holding the keyboard.
    return keyboardHost().shortcutsSuspended();
}

// --- dispatch ---

bool KeyDispatch::claims(const KeyboardEvent& event) const {
    // The same gate as handle(), so a key is claimed only when handle() would act on it.
    if (event.type != KeyboardEvent::Type::keyDown || !desk_.keyboardShortcutsEnabled ||
        textFieldIsFirstResponder()) {
        return false;
    }
    // Up and Down are claimed with any modifiers, because handleArrowFineAdjust always takes them.
    return isArrowKeyEvent(event) ||
           matchShortcutRow(event.key, event.modifiers, event.keyCode, discoLights().fullScreenDiscoOn())
                   .row != ShortcutRow::none;
}

bool KeyDispatch::handle(const KeyboardEvent& event) {
    if (event.type != KeyboardEvent::Type::keyDown || !desk_.keyboardShortcutsEnabled ||
        textFieldIsFirstResponder()) {
        return false;
    }
    const KeyModifiers modifiers = event.modifiers;
    const QString& key = event.key;
    // Arrows go straight to the fine adjust and never reach registerFineAdjustArm, so they neither
    // re-arm nor clear an armed key.
    if (isArrowKeyEvent(event)) {
        // Arrows never arm: holding one after T steps the tempo only while T's window lasts.
        return handleArrowFineAdjust(event, modifiers);
    }

    const ShortcutMatch match =
        matchShortcutRow(key, modifiers, event.keyCode, discoLights().fullScreenDiscoOn());
    switch (match.row) {
    case ShortcutRow::none:
        break;
    case ShortcutRow::importFiles:
        flashShortcutAck(QStringLiteral("IMPORT"), QStringLiteral("Choose audio files"), 0.52,
                         kCommand + "A");
        desk_.openFilePicker();
        break;
    case ShortcutRow::youtubeFocus:
        flashShortcutAck(QStringLiteral("YOUTUBE"), QStringLiteral("Focus URL field"), 0.5, kCommand + "Y");
        desk_.youtubeFocusTick += 1;
        break;
    case ShortcutRow::resetEffects:
        flashShortcutAck(QStringLiteral("RESET FX"), QStringLiteral("Creative rack + master tone"), 0.48,
                         kCommand + "R");
        desk_.resetRack();
        break;
    case ShortcutRow::padDigit:
        // The digit is shown as typed, while a letter is upper-cased for its caption.
        desk_.hitPad(match.padIndex, true, key);
        break;
    case ShortcutRow::padLetter:
        desk_.hitPad(match.padIndex, true, key.toUpper());
        break;
    case ShortcutRow::transportSpace:
        flashTransportOverlayAfterToggle(QStringLiteral("Space"));
        break;
    case ShortcutRow::stopAll:
        // The layers stop before the flash, whereas import, YouTube and reset flash first and then
        // act.
        desk_.stopLayers();
        flashShortcutAck(QStringLiteral("STOP"), QStringLiteral("All layers off"), 0.28, QStringLiteral("S"));
        break;
    case ShortcutRow::transportM:
        flashTransportOverlayAfterToggle(QStringLiteral("M"));
        break;
    case ShortcutRow::tempoDown:
        // Steps of 5 BPM; the keys [ and ] themselves arm the tempo target for the arrows
        // afterwards.
        desk_.setTempo(desk_.bpm - 5.0);
        signalTuningPulse(TuningPulseTarget::bpm, -1, QStringLiteral("["));
        break;
    case ShortcutRow::tempoUp:
        desk_.setTempo(desk_.bpm + 5.0);
        signalTuningPulse(TuningPulseTarget::bpm, +1, QStringLiteral("]"));
        break;
    case ShortcutRow::masterDown:
        // Steps of 0.1 held in [0, 1]: a master at 0.05 goes to 0.0.
        desk_.masterVolume = std::max(0.0, desk_.masterVolume - 0.1);
        desk_.applyMix();
        // The minus sign, not the hyphen that was typed.
        signalTuningPulse(TuningPulseTarget::master, -1, QString(QChar(0x2212)));
        break;
    case ShortcutRow::masterUp:
        desk_.masterVolume = std::min(1.0, desk_.masterVolume + 0.1);
        desk_.applyMix();
        // Captioned "=" even when "+" was typed.
        signalTuningPulse(TuningPulseTarget::master, +1, QStringLiteral("="));
        break;
    case ShortcutRow::boldPA:
        flashShortcutAck(QStringLiteral("BOLD PA"), QStringLiteral("Pump mix for music + imports"), 0.58,
                         QStringLiteral("B"));
        desk_.applyBoldMix();
        break;
    case ShortcutRow::testTone:
        flashShortcutAck(QStringLiteral("TEST TONE"), QStringLiteral("Short beep on master bus"), 0.45,
                         QStringLiteral("J"));
        desk_.playTestTone();
        break;
    case ShortcutRow::keyboardLab:
        flashShortcutAck(QStringLiteral("KEYBOARD LAB"), QStringLiteral("Opening shortcut trainer"), 0.5,
                         QStringLiteral("L"));
        desk_.keyboardTrainerRequested = true;
        break;
    case ShortcutRow::discoMode:
        // Toggles first and then reads the new state to pick which flash to show.
        discoLights().toggleDiscoMode();
        if (discoLights().discoModeOn()) {
            flashShortcutAck(kMirrorBall + QStringLiteral("DISCO ON"),
                             QStringLiteral("Light bar pulsing to the beat!"), 0.9, QStringLiteral("D"));
        } else {
            flashShortcutAck(QStringLiteral("DISCO OFF"), QStringLiteral("Back to normal"), 0.3,
                             QStringLiteral("D"));
        }
        break;
    case ShortcutRow::fullScreenDisco:
        if (discoLights().fullScreenDiscoOn()) {
            discoLights().hideFullScreenDisco();
            flashShortcutAck(QStringLiteral("DISCO EXIT"), QStringLiteral("Full screen mode off"), 0.4,
                             QStringLiteral("F"));
        } else {
            // Shown first, then the flag is set, so the Escape row matches from the next key on.
            discoLights().showFullScreenDisco();
            discoLights().setFullScreenDiscoOn(true);
            flashShortcutAck(kMirrorBall + QStringLiteral("FULL SCREEN DISCO"),
                             QStringLiteral("Immersive light show activated!"), 1.0, QStringLiteral("F"));
        }
        break;
    case ShortcutRow::escapeFullScreenDisco:
        // Hides without a flash.
        discoLights().hideFullScreenDisco();
        break;
    }
    // Every non-arrow key that passes the gate reaches this point, matched or not. An unmatched
    // "t", "i" or "e" still arms its arrow target even though handle() returns false and leaves
    // the key untaken.
    registerFineAdjustArm(key, modifiers, event);
    return match.row != ShortcutRow::none;
}

void KeyDispatch::flashShortcutAck(const QString& title, const QString& subtitle, double meter,
                                   const QString& keyCaption) {
    // Callers pass captions in glyph form, and they are converted to key names only here.
    flashes_.flash(title, subtitle, meter, KeyCaptions::platformText(keyCaption));
}

void KeyDispatch::flashTransportOverlayAfterToggle(const QString& keyCaption) {
    desk_.toggleTransport();
    // Read after the toggle and truncated, so 127.9 BPM shows as "127 BPM".
    const QString subtitle = QString::number(static_cast<long long>(std::trunc(desk_.bpm.get()))) +
                             QStringLiteral(" BPM · transport");
    flashShortcutAck(desk_.isPlaying ? QStringLiteral("PLAY") : QStringLiteral("PAUSE"), subtitle, 0.62,
                     keyCaption);
}

// --- fine adjust ---

bool KeyDispatch::isArrowKeyEvent(const KeyboardEvent& event) {
    // Only Up and Down count, by key code; Left and Right go through the table like any other key.
    return event.keyCode == Qt::Key_Up || event.keyCode == Qt::Key_Down;
}

void KeyDispatch::registerFineAdjustArm(const QString& key, KeyModifiers modifiers,
                                        const KeyboardEvent& event) {
    // Chords with Ctrl or Super never arm, nor do arrows or keys with no text; Shift and Alt
    // chords do arm.
    if (modifiers.testAnyFlags(KeyModifier::ctrl | KeyModifier::super) || isArrowKeyEvent(event) ||
        key.isEmpty()) {
        return;
    }
    // One character as the reader sees it, a surrogate pair or a combining mark included.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, key);
    const qsizetype end = graphemes.toNextBoundary();
    // When no boundary is found, toNextBoundary gives -1, and the whole key is kept.
    fineAdjustArmKey_ = key.left(end > 0 ? end : key.size());
    // The arm runs out fineAdjustArmSeconds after this press, measured on the media clock.
    fineAdjustExpiry_ = clock_.mediaTime() + fineAdjustArmSeconds;
}

// Chosen from the first character, lower-cased: "[", "]" and "t" give tempo; "i" and "y" give
// import; "e" gives rack makeup; anything else, or no key at all, gives master.
KeyDispatch::FineAdjustTarget KeyDispatch::fineAdjustTargetFrom(const std::optional<QString>& armedKey) {
    if (!armedKey || armedKey->isEmpty()) {
        return FineAdjustTarget::master;
    }
    const QChar first = armedKey->toLower().front();
    if (first == QLatin1Char('[') || first == QLatin1Char(']') || first == QLatin1Char('t')) {
        return FineAdjustTarget::bpm;
    }
    if (first == QLatin1Char('i') || first == QLatin1Char('y')) {
        return FineAdjustTarget::importVol;
    }
    if (first == QLatin1Char('e')) {
        return FineAdjustTarget::postFX;
    }
    return FineAdjustTarget::master;
}

// Alt comes before Shift, so Alt+Shift+Up reads "⌥⇧↑" and then "Alt+Shift+↑".
QString KeyDispatch::arrowKeyCaption(KeyModifiers modifiers, bool up) {
    QString prefix;
    if (modifiers.testFlag(KeyModifier::alt)) {
        prefix += kOption;
    }
    if (modifiers.testFlag(KeyModifier::shift)) {
        prefix += kShift;
    }
    return KeyCaptions::platformText(prefix + (up ? kUpArrow : kDownArrow));
}

bool KeyDispatch::handleArrowFineAdjust(const KeyboardEvent& event, KeyModifiers modifiers) {
    const bool up = event.keyCode == Qt::Key_Up;
    const double step = up ? 1.0 : -1.0;
    const int direction = up ? 1 : -1;
    const QString caption = arrowKeyCaption(modifiers, up);
    const auto held = [](double value, double low, double high) {
        return std::max(low, std::min(high, value));
    };

    KeyModifiers chord = modifiers;
    // The keypad flag is cleared so that an arrow reported as a keypad key still counts as a bare
    // arrow.
    chord.setFlag(KeyModifier::keypad, false);
    // In disco mode a bare arrow changes the light intensity ahead of any armed target, so nothing
    // else moves.
    if (discoLights().discoModeOn() && !chord) {
        if (up) {
            discoLights().increaseIntensity();
        } else {
            discoLights().decreaseIntensity();
        }
        // Truncated: the intensity is a plain sum, so 0.8999… reads 89.
        const int percent = static_cast<int>(discoLights().discoIntensityLevel() * 100.0);
        flashes_.flash(kMirrorBall + QStringLiteral("DISCO INTENSITY"),
                       QStringLiteral("Intensity: ") + QString::number(percent) + QLatin1Char('%'),
                       percent / 100.0, caption);
        return true;
    }
    // Alt is tested before Shift, so Alt+Shift steps the tempo by 1 BPM.
    if (modifiers.testFlag(KeyModifier::alt)) {
        desk_.setTempo(desk_.bpm + step);
        signalTuningPulse(TuningPulseTarget::bpm, direction, caption);
        return true;
    }
    if (modifiers.testFlag(KeyModifier::shift)) {
        // A Shift arrow steps the import level by 0.03 within [0, 1], whatever key is armed.
        desk_.importVolume = held(desk_.importVolume + 0.03 * step, 0.0, 1.0);
        desk_.applyMix();
        signalTuningPulse(TuningPulseTarget::importLevel, direction, caption);
        return true;
    }

    // Both the key and the expiry must be set and the expiry still ahead; otherwise a bare arrow
    // adjusts the master.
    const bool armed = fineAdjustArmKey_.has_value() && fineAdjustExpiry_.has_value() &&
                       clock_.mediaTime() < *fineAdjustExpiry_;
    switch (armed ? fineAdjustTargetFrom(fineAdjustArmKey_) : FineAdjustTarget::master) {
    case FineAdjustTarget::master:
        // A step of 0.02, finer than the 0.1 of the minus and equals keys.
        desk_.masterVolume = held(desk_.masterVolume + 0.02 * step, 0.0, 1.0);
        desk_.applyMix();
        signalTuningPulse(TuningPulseTarget::master, direction, caption);
        break;
    case FineAdjustTarget::bpm:
        desk_.setTempo(desk_.bpm + step);
        signalTuningPulse(TuningPulseTarget::bpm, direction, caption);
        break;
    case FineAdjustTarget::importVol:
        // A step of 0.025 within [0, 1].
        desk_.importVolume = held(desk_.importVolume + 0.025 * step, 0.0, 1.0);
        desk_.applyMix();
        signalTuningPulse(TuningPulseTarget::importLevel, direction, caption);
        break;
    case FineAdjustTarget::postFX:
        // Held where the engine stops applying it, so the flash shows what plays.
        desk_.postFXGain = held(desk_.postFXGain + 0.04 * step, 0.0, MixAndEffects::postFXGainCeiling);
        desk_.applyMix();
        signalTuningPulse(TuningPulseTarget::postFX, direction, caption);
        break;
    }
    return true;
}

// --- tuning pulse ---

KeyDispatch::TuningContent KeyDispatch::tuningWaveformOverlayContent(TuningPulseTarget target,
                                                                     int direction) const {
    // A direction of 0 shows the up arrow.
    const QString arrow = direction >= 0 ? kUpArrow : kDownArrow;
    switch (target) {
    case TuningPulseTarget::master:
        return {QStringLiteral("Master ") + arrow, KeyboardShortcuts::levelPercentText(desk_.masterVolume),
                desk_.masterVolume};
    case TuningPulseTarget::bpm:
        return {QStringLiteral("Tempo ") + arrow,
                QString::number(static_cast<long long>(std::trunc(desk_.bpm.get()))) + QStringLiteral(" BPM"),
                (desk_.bpm - 60.0) / 130.0};
    case TuningPulseTarget::importLevel:
        return {QStringLiteral("Import ") + arrow, KeyboardShortcuts::levelPercentText(desk_.importVolume),
                desk_.importVolume};
    case TuningPulseTarget::postFX:
        return {QStringLiteral("Rack makeup ") + arrow, KeyboardShortcuts::makeupGainText(desk_.postFXGain),
                std::min(1.0, desk_.postFXGain / 2.5)};
    }
    // Reached only by a value outside the four targets; it yields empty text and a zero meter.
    return {};
}

void KeyDispatch::signalTuningPulse(TuningPulseTarget target, int direction, const QString& keyCaption) {
    // Target and direction first: whoever watches the generation finds them new.
    desk_.tuningPulseTarget = target;
    desk_.tuningPulseDirection = direction;
    // Unsigned, so the counter wraps instead of overflowing.
    desk_.tuningPulseGeneration += 1u;
    const TuningContent content = tuningWaveformOverlayContent(target, direction);
    desk_.waveformKeyboardFXTitle = content.title;
    desk_.waveformKeyboardFXSubtitle = content.subtitle;
    // The overlay meter is held in [0.08, 1], while the flash below receives the meter unclamped.
    desk_.waveformKeyboardFXMeter = std::max(0.08, std::min(1.0, content.meter));
    desk_.waveformKeyboardFXOn = true;
    // A burst of pulses keeps the banner up until 1.25 s after the last one.
    if (!bannerDismiss_) {
        bannerDismiss_ = clock_.makeTimer();
    }
    bannerDismiss_->start(intervalOfSeconds(keyboardFXBannerSeconds), false,
                          [this] { desk_.waveformKeyboardFXOn = false; });
    flashes_.flash(content.title, content.subtitle, content.meter, KeyCaptions::platformText(keyCaption));
}

} // namespace vorlix
