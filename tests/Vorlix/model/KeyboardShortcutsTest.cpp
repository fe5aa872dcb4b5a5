/*
 * Tests how a VorlixViewModel handles keys through fake keyboard monitors. KeyboardDesk builds a
 * model whose environment points at a FakeKeyboardHost, FakeDiscoLights and a file picker that
 * only counts its calls, installs the monitors, and records every flash in a QSignalSpy. The
 * key(), special(), up() and down() helpers build the events that the tests feed through the host.
 * The tests cover installing and removing monitors, the gate that decides what is claimed,
 * matching by modifier, the armed fine-adjust window, the tuning pulse banner, level and gain
 * texts, key captions and the shortcut catalogues. Time only moves through the fixture's fake
 * clock.
 */
#include "Vorlix/support/FakeKeyboardHost.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "Vorlix/model/KeyCaptions.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace vorlix;
using vorlix::test::FakeDiscoLights;
using vorlix::test::FakeKeyboardHost;
using vorlix::test::ModelFixture;

namespace {

const QString kUp = QString(QChar(0x2191));
const QString kDown = QString(QChar(0x2193));

// One recorded flash, with its four fields in the order the flashed signal sends them, as
// lastFlash() unpacks them.
struct Flash {
    QString title;
    QString subtitle;
    double meter;
    QString caption;
};

// A model with fake key monitors and disco lights, its monitors installed.
struct KeyboardDesk {
    // Members are constructed in declaration order. host, disco and picks come before desk, so the
    // pointers the environment lambda stores refer to objects that already exist. model and
    // flashes come after desk because they read desk.model and desk.flashes.
    KeyboardDesk()
        : desk(256,
               [this](VorlixViewModel::Environment& environment) {
                   environment.keyboardHost = &host;
                   environment.discoLights = &disco;
                   // The picker never calls its callback and only counts calls, so a test can
                   // prove an import shortcut did or did not reach the picker.
                   environment.pickAudioFiles = [this](QObject*, std::function<void(QStringList)>) {
                       ++picks;
                   };
               }),
          model(*desk.model), flashes(&desk.flashes, &test::FlashRecorder::flashed) {
        // Installed here so that every test starts with live monitors; some tests call this again
        // to check that a second install adds nothing.
        model.installKeyboardMonitorIfNeeded();
    }

    // Returns whether the model took the key, which is what a local monitor reports back to the
    // host.
    bool press(const KeyboardEvent& event) { return host.press(event); }
    Flash lastFlash() const {
        // Needs at least one recorded flash; callers only use it after a key that flashes.
        const QList<QVariant> last = flashes.last();
        return {last[0].toString(), last[1].toString(), last[2].toDouble(), last[3].toString()};
    }
    // Moves the fixture's fake clock, which fires any timers that come due, such as the arming
    // window and the banner's switch-off.
    void advance(double seconds) { desk.clock->advance(seconds); }

    FakeKeyboardHost host;
    FakeDiscoLights disco;
    int picks = 0;
    ModelFixture desk;
    // Bound to the object that desk.model owns, so it is only usable while desk.model has not been
    // reset.
    VorlixViewModel& model;
    QSignalSpy flashes;
};

// keyCode is the upper-cased first character, so "q" and "Q" give the same code (81) and an empty
// text gives 0.
KeyboardEvent key(const QString& text, KeyModifiers modifiers = {}) {
    KeyboardEvent event;
    event.key = text;
    event.characters = text;
    event.keyCode = text.isEmpty() ? 0 : static_cast<int>(text.front().toUpper().unicode());
    event.modifiers = modifiers;
    return event;
}

// characters stays empty here, unlike key(), because these keys type nothing.
KeyboardEvent special(int keyCode, KeyModifiers modifiers = {}) {
    KeyboardEvent event;
    event.keyCode = keyCode;
    // Keys that type nothing carry a private-use stand-in, as the translation gives them.
    event.key = QString(QChar(0xF700 + (keyCode & 0xFF)));
    event.modifiers = modifiers;
    return event;
}

// Shorthands for the arrow keys that fine adjust and disco intensity react to.
KeyboardEvent up(KeyModifiers modifiers = {}) {
    return special(Qt::Key_Up, modifiers);
}
KeyboardEvent down(KeyModifiers modifiers = {}) {
    return special(Qt::Key_Down, modifiers);
}

} // namespace

// --- monitors ---

TEST(KeyboardMonitors, InstalledOncePerKindOnlyWhileShortcutsAreOn) {
    KeyboardDesk k;
    // A second install must not add a monitor of either kind: each count stays at one.
    k.model.installKeyboardMonitorIfNeeded();
    EXPECT_EQ(k.host.count(false), 1);
    EXPECT_EQ(k.host.count(true), 1);

    // With the switch off, installing removes every monitor, so a key that would otherwise fire a
    // pad is not handled.
    k.model.keyboardShortcutsEnabled = false;
    k.model.installKeyboardMonitorIfNeeded();
    EXPECT_EQ(k.host.monitors.size(), 0u);
    EXPECT_FALSE(k.press(key(QStringLiteral("1"))));

    k.model.keyboardShortcutsEnabled = true;
    k.model.installKeyboardMonitorIfNeeded();
    EXPECT_EQ(k.host.count(false), 1);
    // Removing twice is allowed, and the second call finds nothing to remove.
    k.model.removeKeyboardMonitor();
    k.model.removeKeyboardMonitor();
    EXPECT_EQ(k.host.monitors.size(), 0u);

    // A model that goes away takes its monitors with it.
    k.model.installKeyboardMonitorIfNeeded();
    // Destroying the model must remove its monitors from the host, or the host would keep calling
    // into a freed model.
    k.desk.model.reset();
    EXPECT_EQ(k.host.monitors.size(), 0u);
}

// "]" raises the tempo by 5 (110 to 115). A key pressed in another application is queued and only
// applied when the event loop runs.
TEST(KeyboardMonitors, GlobalKeysAreDispatchedOnALaterTurnAndReadTheGateThen) {
    KeyboardDesk k;
    k.host.pressElsewhere(key(QStringLiteral("]")));
    EXPECT_EQ(k.model.bpm, 110.0); // never inside the other application's delivery
    QCoreApplication::processEvents();
    EXPECT_EQ(k.model.bpm, 115.0);

    k.host.pressElsewhere(key(QStringLiteral("]")));
    // The switch is turned off after the press but before the queued turn. Since the gate is read
    // when the key is dispatched, the tempo stays at 115.
    k.model.keyboardShortcutsEnabled = false;
    QCoreApplication::processEvents();
    EXPECT_EQ(k.model.bpm, 115.0);
}

// --- gate ---

TEST(KeyboardGate, SwitchOffOrTypingLetsEveryKeyPassAndArmsNothing) {
    // Runs once with the host suspended, standing for text entry, and once with the shortcut
    // switch off. Both must let every key through.
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing ? "typing" : "switch off");
        KeyboardDesk k;
        if (typing) {
            k.host.suspended = true;
        } else {
            k.model.keyboardShortcutsEnabled = false;
        }
        // Each of these keys is handled when the gate is open: a pad, the tempo arming key, an
        // arrow and the Ctrl+A import.
        for (const KeyboardEvent& event : {key(QStringLiteral("1")), key(QStringLiteral("t")), up(),
                                           key(QStringLiteral("a"), KeyModifier::ctrl)}) {
            EXPECT_FALSE(k.host.claims(event));
            EXPECT_FALSE(k.press(event));
        }
        // No flash, an unchanged master and no picker call show that nothing ran, not even
        // quietly.
        EXPECT_EQ(k.flashes.count(), 0);
        EXPECT_EQ(k.model.masterVolume, 0.9);
        EXPECT_EQ(k.picks, 0);

        // "t" armed nothing: once the keys are back, the arrow nudges the master level.
        k.host.suspended = false;
        k.model.keyboardShortcutsEnabled = true;
        // With nothing armed, a plain arrow moves the master by 0.02 (0.9 to 0.92) and leaves the
        // tempo alone. This proves "t" did not arm the tempo while gated.
        EXPECT_TRUE(k.press(up()));
        EXPECT_DOUBLE_EQ(k.model.masterVolume, 0.92);
        EXPECT_EQ(k.model.bpm, 110.0);
    }
}

// claims() must agree with what press() would handle, and asking must have no side effects.
TEST(KeyboardGate, ClaimsExactlyWhatItWillTakeAndChangesNothingByAsking) {
    KeyboardDesk k;
    const std::vector<std::pair<KeyboardEvent, bool>> cases{
        {key(QStringLiteral("1")), true},
        {key(QStringLiteral("q"), KeyModifier::ctrl), true},
        {key(QStringLiteral("a"), KeyModifier::ctrl | KeyModifier::shift), true},
        {up(), true},
        {down(KeyModifier::alt), true},
        {key(QStringLiteral("x")), false},
        {key(QStringLiteral(" "), KeyModifier::shift), false},
        {special(Qt::Key_Escape), false},
        {special(Qt::Key_Left), false},
    };
    for (const auto& [event, claimed] : cases) {
        EXPECT_EQ(k.host.claims(event), claimed) << event.key.toStdString();
    }
    // Escape is claimed only while the disco window is full screen.
    k.disco.fullScreen = true;
    EXPECT_TRUE(k.host.claims(special(Qt::Key_Escape)));
    // None of the claims above flashed or changed a level.
    EXPECT_EQ(k.flashes.count(), 0);
    EXPECT_EQ(k.model.bpm, 110.0);
    EXPECT_EQ(k.model.masterVolume, 0.9);
}

// --- dispatch rules the key table leaves to its modifiers ---

TEST(KeyboardDispatch, ModifiersDecideWhichRowsMatch) {
    // title and caption are only checked for handled cases.
    struct Case {
        const char* name;
        KeyboardEvent event;
        bool handled;
        QString title; // of the flash, when handled
        QString caption;
    };
    const QString kick = QStringLiteral("PAD · KICK");
    // Pad and Ctrl rows tolerate Shift, keypad and Caps Lock, but not every modifier on every key.
    // Shift+Space, Shift+S, Alt+M, keypad minus and plus, and an unbound Ctrl+D are all passed on.
    const std::vector<Case> cases{
        {"Ctrl+Q fires pad 1", key(QStringLiteral("q"), KeyModifier::ctrl), true, kick, QStringLiteral("Q")},
        {"Ctrl+1 fires pad 1", key(QStringLiteral("1"), KeyModifier::ctrl), true, kick, QStringLiteral("1")},
        {"Ctrl+E fires pad 3", key(QStringLiteral("e"), KeyModifier::ctrl), true, QStringLiteral("PAD · HAT"),
         QStringLiteral("E")},
        {"Shift+Q fires pad 1", key(QStringLiteral("q"), KeyModifier::shift), true, kick,
         QStringLiteral("Q")},
        {"keypad 1 fires pad 1", key(QStringLiteral("1"), KeyModifier::keypad), true, kick,
         QStringLiteral("1")},
        {"Ctrl+Shift+A imports", key(QStringLiteral("a"), KeyModifier::ctrl | KeyModifier::shift), true,
         QStringLiteral("IMPORT"), QStringLiteral("Ctrl+A")},
        {"Caps Lock keeps the pads", key(QStringLiteral("w"), KeyModifier::capsLock), true,
         QStringLiteral("PAD · SNARE"), QStringLiteral("W")},
        {"Caps Lock keeps the Ctrl rows", key(QStringLiteral("r"), KeyModifier::ctrl | KeyModifier::capsLock),
         true, QStringLiteral("RESET FX"), QStringLiteral("Ctrl+R")},
        {"Shift+Space", key(QStringLiteral(" "), KeyModifier::shift), false, {}, {}},
        {"Shift+S", key(QStringLiteral("s"), KeyModifier::shift), false, {}, {}},
        {"Alt+M", key(QStringLiteral("m"), KeyModifier::alt), false, {}, {}},
        {"Caps Lock Space", key(QStringLiteral(" "), KeyModifier::capsLock), false, {}, {}},
        {"keypad minus", key(QStringLiteral("-"), KeyModifier::keypad), false, {}, {}},
        {"keypad plus", key(QStringLiteral("+"), KeyModifier::keypad), false, {}, {}},
        {"Ctrl+D", key(QStringLiteral("d"), KeyModifier::ctrl), false, {}, {}},
        {"an unlisted key", key(QStringLiteral("x")), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh desk per case, so a handled key leaves exactly one flash.
        KeyboardDesk k;
        EXPECT_EQ(k.press(c.event), c.handled);
        if (c.handled) {
            ASSERT_EQ(k.flashes.count(), 1);
            EXPECT_EQ(k.lastFlash().title, c.title);
            EXPECT_EQ(k.lastFlash().caption, c.caption);
        } else {
            EXPECT_EQ(k.flashes.count(), 0);
        }
    }
}

// The master steps by 0.1 and the tempo by 5, and each clamps at its limits: 0.95 to 1.0, 0.05 to
// 0.0, 188 to 190, 62 to 60.
TEST(KeyboardDispatch, StepsStopAtTheirLimitsAndStillPulse) {
    KeyboardDesk k;
    k.model.masterVolume = 0.95;
    EXPECT_TRUE(k.press(key(QStringLiteral("="))));
    EXPECT_EQ(k.model.masterVolume, 1.0);
    k.model.masterVolume = 0.05;
    EXPECT_TRUE(k.press(key(QStringLiteral("-"))));
    EXPECT_EQ(k.model.masterVolume, 0.0);
    k.model.setBpm(188);
    EXPECT_TRUE(k.press(key(QStringLiteral("]"))));
    EXPECT_EQ(k.model.bpm, 190.0);
    k.model.setBpm(62);
    EXPECT_TRUE(k.press(key(QStringLiteral("["))));
    EXPECT_EQ(k.model.bpm, 60.0);
    // Four presses give four pulses, even though every one of them hit a limit.
    EXPECT_EQ(k.model.tuningPulseGeneration, 4u);

    // "+" where a layout types it without Shift: master up, captioned "=".
    k.model.masterVolume = 0.5;
    // 0.5 plus one step of 0.1 gives 0.6, the same as "=".
    EXPECT_TRUE(k.press(key(QStringLiteral("+"))));
    EXPECT_DOUBLE_EQ(k.model.masterVolume, 0.6);
    EXPECT_EQ(k.lastFlash().caption, QStringLiteral("="));
}

TEST(KeyboardDispatch, StopSilencesTheTransportUntilItIsStartedAgain) {
    KeyboardDesk k;
    // Space starts the transport; toggleSequencer then starts the sequencer as well, so that S has
    // both to stop.
    EXPECT_TRUE(k.press(key(QStringLiteral(" "))));
    EXPECT_TRUE(k.model.isPlaying);
    k.model.toggleSequencer();
    EXPECT_TRUE(k.press(key(QStringLiteral("s"))));
    EXPECT_FALSE(k.model.isPlaying);
    EXPECT_FALSE(k.model.sequencerRunning);
    const double playhead = k.model.playhead;
    // After the stop, two seconds of fake time must neither move the playhead nor add timers.
    const int timers = k.desk.clock->activeTimerCount();
    k.advance(2.0);
    EXPECT_EQ(k.model.playhead, playhead);
    EXPECT_LE(k.desk.clock->activeTimerCount(), timers);
    EXPECT_EQ(k.lastFlash().title, QStringLiteral("STOP"));
    // M is the same toggle as Space.
    EXPECT_TRUE(k.press(key(QStringLiteral("m"))));
    EXPECT_TRUE(k.model.isPlaying);
    EXPECT_EQ(k.lastFlash().caption, QStringLiteral("M"));
}

TEST(KeyboardDispatch, FullScreenDiscoKeysFollowTheFlag) {
    KeyboardDesk k;
    // Escape is only taken when there is a full-screen window to close.
    EXPECT_FALSE(k.press(special(Qt::Key_Escape))); // nothing to close: passes on
    EXPECT_TRUE(k.press(key(QStringLiteral("f"))));
    EXPECT_TRUE(k.disco.windowOpen);
    EXPECT_TRUE(k.disco.fullScreen);
    const int flashes = k.flashes.count();
    // Shift is tolerated on Escape. The close leaves the flash count unchanged.
    EXPECT_TRUE(k.press(special(Qt::Key_Escape, KeyModifier::shift)));
    EXPECT_FALSE(k.disco.windowOpen);
    EXPECT_EQ(k.flashes.count(), flashes); // Escape shows no flash
    EXPECT_FALSE(k.press(special(Qt::Key_Escape)));
    // F opens and closes in turn.
    EXPECT_TRUE(k.press(key(QStringLiteral("f"))));
    EXPECT_TRUE(k.press(key(QStringLiteral("f"))));
    EXPECT_FALSE(k.disco.windowOpen);
    EXPECT_EQ(k.lastFlash().title, QStringLiteral("DISCO EXIT"));
    EXPECT_EQ(k.disco.openings, 2);
}

// --- fine adjust ---

TEST(FineAdjust, ArmingWindowEndsAfter118Seconds) {
    struct Case {
        double wait;
        bool armed;
    };
    // The window is open 1.17 s after "t" and closed at 1.18 s. An armed arrow moves the tempo by
    // 1; an expired one falls back to the master step of 0.02.
    for (const Case& c : {Case{1.17, true}, Case{1.18, false}, Case{1.19, false}}) {
        SCOPED_TRACE(c.wait);
        KeyboardDesk k;
        // "t" fires pad 5 and also arms the tempo, so the press is handled.
        EXPECT_TRUE(k.press(key(QStringLiteral("t")))); // pad 5, and the tempo is armed
        k.advance(c.wait);
        EXPECT_TRUE(k.press(up()));
        EXPECT_EQ(k.model.bpm, c.armed ? 111.0 : 110.0);
        EXPECT_DOUBLE_EQ(k.model.masterVolume, c.armed ? 0.9 : 0.92);
    }
}

// Each case arms with one key, may then override the value, and checks one arrow step in each
// direction from the same starting value.
TEST(FineAdjust, EachArmingKeyPicksItsTargetStepAndClamp) {
    struct Case {
        const char* armingKey;
        std::function<void(VorlixViewModel&)> prepare;
        std::function<double(VorlixViewModel&)> value;
        double before;
        double afterUp;
        double afterDown; // from `before`
        VorlixViewModel::TuningPulseTarget pulse;
    };
    const auto master = [](VorlixViewModel& m) { return m.masterVolume.get(); };
    const auto tempo = [](VorlixViewModel& m) { return m.bpm.get(); };
    const auto import = [](VorlixViewModel& m) { return m.importVolume.get(); };
    const auto makeup = [](VorlixViewModel& m) { return m.postFXGain.get(); };
    using Target = VorlixViewModel::TuningPulseTarget;
    // Steps: tempo 1, import 0.025, make-up 0.04, master 0.02. Keys that arm nothing ("x", Space,
    // a pad) leave the master as the target. "]" and "[" start from 115 and 105 because their own
    // press already moved the tempo by 5.
    const std::vector<Case> cases{
        {"t", {}, tempo, 110.0, 111.0, 109.0, Target::bpm},
        {"]", {}, tempo, 115.0, 116.0, 114.0, Target::bpm},
        {"[", {}, tempo, 105.0, 106.0, 104.0, Target::bpm},
        {"i", {}, import, 0.85, 0.875, 0.825, Target::importLevel},
        {"y", {}, import, 0.85, 0.875, 0.825, Target::importLevel},
        {"e", {}, makeup, 1.0, 1.04, 0.96, Target::postFX},
        {"x", {}, master, 0.9, 0.92, 0.88, Target::master},
        {" ", {}, master, 0.9, 0.92, 0.88, Target::master},
        {"1", {}, master, 0.9, 0.92, 0.88, Target::master},
        // Clamps: master and import to 0...1, the make-up gain where the engine stops (1.5).
        {"x", [](VorlixViewModel& m) { m.masterVolume = 0.99; }, master, 0.99, 1.0, 0.97, Target::master},
        {"i", [](VorlixViewModel& m) { m.importVolume = 0.01; }, import, 0.01, 0.035, 0.0,
         Target::importLevel},
        {"e", [](VorlixViewModel& m) { m.postFXGain = 1.5; }, makeup, 1.5, 1.5, 1.46, Target::postFX},
        {"e", [](VorlixViewModel& m) { m.postFXGain = 1.48; }, makeup, 1.48, 1.5, 1.44, Target::postFX},
        {"e", [](VorlixViewModel& m) { m.postFXGain = 2.0; }, makeup, 2.0, 1.5, 1.5, Target::postFX},
        {"t", [](VorlixViewModel& m) { m.setBpm(190); }, tempo, 190.0, 190.0, 189.0, Target::bpm},
    };
    for (const Case& c : cases) {
        for (const bool goingUp : {true, false}) {
            SCOPED_TRACE(std::string(c.armingKey) + (goingUp ? " up" : " down"));
            KeyboardDesk k;
            // The arming key is pressed before prepare, so a key that changes the value, such as
            // "]", cannot undo the prepared value.
            k.press(key(QString::fromUtf8(c.armingKey)));
            if (c.prepare) {
                c.prepare(k.model);
            }
            ASSERT_NEAR(c.value(k.model), c.before, 1e-9);
            const quint64 generation = k.model.tuningPulseGeneration;
            EXPECT_TRUE(k.press(goingUp ? up() : down()));
            EXPECT_NEAR(c.value(k.model), goingUp ? c.afterUp : c.afterDown, 1e-9);
            // Each arrow makes exactly one pulse, which names its target and a direction of +1 or
            // −1.
            EXPECT_EQ(k.model.tuningPulseGeneration, generation + 1);
            EXPECT_EQ(k.model.tuningPulseTarget.get(), c.pulse);
            EXPECT_EQ(k.model.tuningPulseDirection, goingUp ? 1 : -1);
            EXPECT_EQ(k.lastFlash().caption, goingUp ? kUp : kDown);
        }
    }
}

TEST(FineAdjust, ArrowsNeverArmAndChordsLeaveTheArmingAlone) {
    KeyboardDesk k;
    // Arrows do not renew the window. The presses at 0 and 0.6 s move the tempo to 112, but the
    // one at 1.2 s is past T's 1.18 s and moves the master to 0.92.
    k.press(key(QStringLiteral("t")));
    // Holding the arrow: the tempo steps only while T's window lasts.
    k.press(up());
    k.advance(0.6);
    k.press(up());
    k.advance(0.6);
    k.press(up());
    EXPECT_EQ(k.model.bpm, 112.0);
    EXPECT_DOUBLE_EQ(k.model.masterVolume, 0.92);

    // Ctrl+Y focuses the YouTube field without arming: the earlier arming still holds.
    k.press(key(QStringLiteral("i")));
    // The import arming from "i" survives Ctrl+Y, so the next arrow moves the import from 0.85 to
    // 0.875.
    EXPECT_TRUE(k.press(key(QStringLiteral("y"), KeyModifier::ctrl)));
    EXPECT_EQ(k.model.youtubeFocusTick, 1);
    k.press(up());
    EXPECT_DOUBLE_EQ(k.model.importVolume, 0.875);
    // Super chords do not arm either; Shift chords do.
    k.press(key(QStringLiteral("t"), KeyModifier::super));
    // Super+T left the import armed: 0.875 to 0.9. Shift+T then arms the tempo: 112 to 113.
    k.press(up());
    EXPECT_DOUBLE_EQ(k.model.importVolume, 0.9);
    k.press(key(QStringLiteral("t"), KeyModifier::shift));
    k.press(up());
    EXPECT_EQ(k.model.bpm, 113.0);
    // Left and right re-arm with a key of their own, which points at the master level.
    k.press(key(QStringLiteral("t")));
    // Left is not handled, yet it moves the arming to the master, so the arrow moves the master
    // from 0.92 to 0.94 and leaves the tempo at 113.
    EXPECT_FALSE(k.press(special(Qt::Key_Left)));
    k.press(up());
    EXPECT_EQ(k.model.bpm, 113.0);
    EXPECT_DOUBLE_EQ(k.model.masterVolume, 0.94);
}

TEST(FineAdjust, AltGoesBeforeShiftAndCaptionsNameTheModifiers) {
    struct Case {
        KeyboardEvent event;
        double bpm;
        double importVolume;
        QString caption;
    };
    // Alt sends an arrow to the tempo and wins over Shift. Shift alone sends it to the import in
    // steps of 0.03 (0.85 to 0.88 or 0.82). Keypad is tolerated and missing from the caption.
    const std::vector<Case> cases{
        {up(KeyModifier::alt), 111.0, 0.85, QStringLiteral("Alt+") + kUp},
        {down(KeyModifier::alt | KeyModifier::shift), 109.0, 0.85, QStringLiteral("Alt+Shift+") + kDown},
        {up(KeyModifier::shift), 110.0, 0.88, QStringLiteral("Shift+") + kUp},
        {down(KeyModifier::shift | KeyModifier::keypad), 110.0, 0.82, QStringLiteral("Shift+") + kDown},
        // Ctrl and Super are not looked at: the armed target (here the tempo) moves.
        {up(KeyModifier::ctrl), 111.0, 0.85, kUp},
        {up(KeyModifier::super), 111.0, 0.85, kUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        KeyboardDesk k;
        k.press(key(QStringLiteral("t")));
        EXPECT_TRUE(k.press(c.event));
        EXPECT_EQ(k.model.bpm, c.bpm);
        EXPECT_NEAR(k.model.importVolume, c.importVolume, 1e-9);
        EXPECT_EQ(k.lastFlash().caption, c.caption);
    }
}

TEST(FineAdjust, DiscoModeTurnsPlainArrowsIntoIntensity) {
    KeyboardDesk k;
    // In disco mode a plain arrow steps the lights' intensity by ten points and clamps at 100%. It
    // makes no tuning pulse and leaves the master alone.
    k.disco.discoMode = true;
    std::vector<QString> readings;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(k.press(up()));
        readings.push_back(k.lastFlash().subtitle);
    }
    EXPECT_EQ(readings,
              (std::vector<QString>{QStringLiteral("Intensity: 60%"), QStringLiteral("Intensity: 70%"),
                                    QStringLiteral("Intensity: 80%"), QStringLiteral("Intensity: 89%"),
                                    QStringLiteral("Intensity: 99%"), QStringLiteral("Intensity: 100%")}));
    EXPECT_EQ(k.lastFlash().title, QString::fromUcs4(U"\U0001FAA9 DISCO INTENSITY"));
    EXPECT_EQ(k.lastFlash().meter, 1.0);
    EXPECT_EQ(k.model.tuningPulseGeneration, 0u);
    EXPECT_DOUBLE_EQ(k.model.masterVolume, 0.9);

    // From 0.5, keypad down steps by ten points and stops at a floor of 10%, so the fifth press
    // repeats 10% and the meter reads 0.1.
    k.disco.intensity = 0.5;
    readings.clear();
    for (int i = 0; i < 5; ++i) {
        k.press(down(KeyModifier::keypad));
        readings.push_back(k.lastFlash().subtitle);
    }
    EXPECT_EQ(readings,
              (std::vector<QString>{QStringLiteral("Intensity: 40%"), QStringLiteral("Intensity: 30%"),
                                    QStringLiteral("Intensity: 20%"), QStringLiteral("Intensity: 10%"),
                                    QStringLiteral("Intensity: 10%")}));
    EXPECT_DOUBLE_EQ(k.lastFlash().meter, 0.1);

    // Modifiers still reach their own targets; with Caps Lock the armed target moves.
    k.press(up(KeyModifier::alt));
    EXPECT_EQ(k.model.bpm, 111.0);
    k.press(up(KeyModifier::shift));
    EXPECT_NEAR(k.model.importVolume, 0.88, 1e-9);
    k.press(up(KeyModifier::capsLock));
    EXPECT_DOUBLE_EQ(k.model.masterVolume, 0.92);
    // Off: the arrows never touch the intensity.
    k.disco.discoMode = false;
    // With disco mode off the arrow goes back to the master, and the intensity keeps its 0.1.
    k.press(up());
    EXPECT_DOUBLE_EQ(k.disco.intensity, 0.1);
}

// --- tuning pulse and banner ---

TEST(TuningPulse, BannerAndFlashShowTheNewValue) {
    using Target = VorlixViewModel::TuningPulseTarget;
    // bannerMeter and flashMeter differ only at a bottom limit, where the banner shows 0.08 and
    // the flash 0.
    struct Case {
        const char* name;
        std::function<void(VorlixViewModel&)> prepare;
        std::vector<KeyboardEvent> keys;
        Target target;
        int direction;
        QString title;
        QString subtitle;
        double bannerMeter;
        double flashMeter;
        QString caption;
    };
    // Tempo meters read (bpm − 60) / 130: 110 gives 50/130, 190 gives 1 and 60 gives 0. Level
    // meters read the level itself, and a make-up of 1.00× reads 0.4.
    const std::vector<Case> cases{
        {"minus from full",
         [](VorlixViewModel& m) { m.masterVolume = 1.0; },
         {key(QStringLiteral("-"))},
         Target::master,
         -1,
         QStringLiteral("Master ") + kDown,
         QStringLiteral("90%"),
         0.9,
         0.9,
         QString(QChar(0x2212))},
        {"master at zero",
         [](VorlixViewModel& m) { m.masterVolume = 0.1; },
         {key(QStringLiteral("-"))},
         Target::master,
         -1,
         QStringLiteral("Master ") + kDown,
         QStringLiteral("0%"),
         0.08,
         0.0,
         QString(QChar(0x2212))},
        {"master reads as rounded",
         [](VorlixViewModel& m) { m.masterVolume = 0.56; },
         {up()},
         Target::master,
         1,
         QStringLiteral("Master ") + kUp,
         QStringLiteral("58%"),
         0.58,
         0.58,
         kUp},
        {"tempo up",
         [](VorlixViewModel& m) { m.setBpm(105); },
         {key(QStringLiteral("]"))},
         Target::bpm,
         1,
         QStringLiteral("Tempo ") + kUp,
         QStringLiteral("110 BPM"),
         50.0 / 130.0,
         50.0 / 130.0,
         QStringLiteral("]")},
        {"tempo floor",
         [](VorlixViewModel& m) { m.setBpm(62); },
         {key(QStringLiteral("["))},
         Target::bpm,
         -1,
         QStringLiteral("Tempo ") + kDown,
         QStringLiteral("60 BPM"),
         0.08,
         0.0,
         QStringLiteral("[")},
        {"tempo ceiling",
         [](VorlixViewModel& m) { m.setBpm(189); },
         {up(KeyModifier::alt)},
         Target::bpm,
         1,
         QStringLiteral("Tempo ") + kUp,
         QStringLiteral("190 BPM"),
         1.0,
         1.0,
         QStringLiteral("Alt+") + kUp},
        {"import",
         {},
         {up(KeyModifier::shift)},
         Target::importLevel,
         1,
         QStringLiteral("Import ") + kUp,
         QStringLiteral("88%"),
         0.88,
         0.88,
         QStringLiteral("Shift+") + kUp},
        {"make-up",
         [](VorlixViewModel& m) { m.postFXGain = 0.96; },
         {key(QStringLiteral("e")), up()},
         Target::postFX,
         1,
         QStringLiteral("Rack makeup ") + kUp,
         QStringLiteral("1.00") + QChar(0x00D7),
         0.4,
         0.4,
         kUp},
        {"make-up at zero",
         [](VorlixViewModel& m) { m.postFXGain = 0.02; },
         {key(QStringLiteral("e")), down()},
         Target::postFX,
         -1,
         QStringLiteral("Rack makeup ") + kDown,
         QStringLiteral("0.00") + QChar(0x00D7),
         0.08,
         0.0,
         kDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardDesk k;
        if (c.prepare) {
            c.prepare(k.model);
        }
        for (const KeyboardEvent& event : c.keys) {
            k.press(event);
        }
        EXPECT_EQ(k.model.tuningPulseTarget.get(), c.target);
        EXPECT_EQ(k.model.tuningPulseDirection, c.direction);
        // Any pulse switches the waveform banner on, with the same title and subtitle as the
        // flash.
        EXPECT_TRUE(k.model.waveformKeyboardFXOn);
        EXPECT_EQ(k.model.waveformKeyboardFXTitle.get(), c.title);
        EXPECT_EQ(k.model.waveformKeyboardFXSubtitle.get(), c.subtitle);
        EXPECT_NEAR(k.model.waveformKeyboardFXMeter, c.bannerMeter, 1e-9);
        const Flash flash = k.lastFlash();
        EXPECT_EQ(flash.title, c.title);
        EXPECT_EQ(flash.subtitle, c.subtitle);
        EXPECT_NEAR(flash.meter, c.flashMeter, 1e-9);
        EXPECT_EQ(flash.caption, c.caption);
    }
}

TEST(TuningPulse, TargetAndDirectionAreNewWhenTheGenerationMoves) {
    KeyboardDesk k;
    // Before the first pulse the target holds no value.
    EXPECT_FALSE(k.model.tuningPulseTarget.get());
    std::vector<std::pair<VorlixViewModel::TuningPulseTarget, qint64>> seen;
    quint64 generation = 0;
    // Records target and direction only when the generation changes, so signals without a pulse
    // are ignored.
    QObject::connect(&k.model, &VorlixViewModel::keyboardChanged, [&] {
        if (k.model.tuningPulseGeneration != generation) {
            generation = k.model.tuningPulseGeneration;
            seen.emplace_back(*k.model.tuningPulseTarget.get(), k.model.tuningPulseDirection.get());
        }
    });
    k.press(key(QStringLiteral("]")));
    k.press(key(QStringLiteral("]")));
    k.press(down(KeyModifier::shift));
    using Target = VorlixViewModel::TuningPulseTarget;
    // Two "]" presses give two tempo pulses upward; Shift+down then gives one import pulse
    // downward. Three pulses in all.
    EXPECT_EQ(seen, (std::vector<std::pair<Target, qint64>>{
                        {Target::bpm, 1}, {Target::bpm, 1}, {Target::importLevel, -1}}));
    EXPECT_EQ(k.model.tuningPulseGeneration, 3u);
}

TEST(TuningPulse, BannerGoesOffOnce125SecondsAfterTheLastPulse) {
    KeyboardDesk k;
    int offs = 0;
    bool wasOn = false;
    QObject::connect(&k.model, &VorlixViewModel::keyboardChanged, [&] {
        if (wasOn && !k.model.waveformKeyboardFXOn) {
            ++offs;
        }
        wasOn = k.model.waveformKeyboardFXOn;
    });
    // The second "=" at 1.0 s restarts the 1.25 s countdown, so the banner is still on at 2.24 s
    // and off by 2.26 s.
    k.press(key(QStringLiteral("=")));
    k.advance(1.0);
    k.press(key(QStringLiteral("=")));
    k.advance(1.24);
    EXPECT_TRUE(k.model.waveformKeyboardFXOn);
    EXPECT_EQ(offs, 0);
    k.advance(0.02);
    EXPECT_FALSE(k.model.waveformKeyboardFXOn);
    k.advance(5.0);
    // Five more seconds bring no second switch-off.
    EXPECT_EQ(offs, 1);
    // Texts and target stay for the next look.
    EXPECT_EQ(k.model.waveformKeyboardFXSubtitle.get(), QStringLiteral("100%"));
    EXPECT_EQ(k.model.tuningPulseTarget.get(), VorlixViewModel::TuningPulseTarget::master);
}

// --- levels as text ---

// The banner's and the flashes' values are written as printf writes "%.0f%%" and "%.2f×":
// rounded to the nearest, an exact tie to the even neighbour, whatever the user's locale.
TEST(TuningTexts, LevelsAndMakeUpGainReadAsPrintfWritesThem) {
    // Levels are scaled by 100 before rounding. 0.004 and 0.996 round to 0% and 100%, and NaN is
    // written as "nan%".
    const std::vector<std::pair<double, QString>> levels{
        {0.825, QStringLiteral("82%")}, // 82.5 per cent: the tie goes to the even 82
        {0.875, QStringLiteral("88%")},         {0.125, QStringLiteral("12%")},
        {0.29, QStringLiteral("29%")}, // 28.999… per cent rounds up
        {0.58, QStringLiteral("58%")},          {0.9, QStringLiteral("90%")},
        {1.0, QStringLiteral("100%")},          {0.0, QStringLiteral("0%")},
        {0.004, QStringLiteral("0%")},          {0.996, QStringLiteral("100%")},
        {std::nan(""), QStringLiteral("nan%")},
    };
    for (const auto& [level, text] : levels) {
        EXPECT_EQ(VorlixViewModel::levelPercentText(level), text) << level;
    }
    // 1.125 is exact in binary, so its tie goes to the even 1.12; 1.375 goes to the even 1.38.
    const std::vector<std::pair<double, QString>> gains{
        {1.0, QStringLiteral("1.00×")},   {2.5, QStringLiteral("2.50×")},  {0.0, QStringLiteral("0.00×")},
        {1.125, QStringLiteral("1.12×")}, {1.08, QStringLiteral("1.08×")}, {1.375, QStringLiteral("1.38×")},
    };
    for (const auto& [gain, text] : gains) {
        EXPECT_EQ(VorlixViewModel::makeupGainText(gain), text) << gain;
    }
    // The same in a locale that writes a decimal comma.
    const test::ScopedGermanLocale german;
    EXPECT_EQ(VorlixViewModel::makeupGainText(1.04), QStringLiteral("1.04×"));
    EXPECT_EQ(VorlixViewModel::levelPercentText(0.825), QStringLiteral("82%"));
}

// --- captions and catalogues ---

TEST(KeyCaptionTable, GlyphsBecomeThisDesktopsKeyNames) {
    // ⌘ becomes Ctrl, ⌥ Alt, ⇧ Shift and ⌃ Super. Glyphs that follow each other are joined with
    // "+". The word Option becomes Alt only as a whole word, so "Optional" stays as it is.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("⌘A"), QStringLiteral("Ctrl+A")},
        {QStringLiteral("⌥⇧↓"), QStringLiteral("Alt+Shift+↓")},
        {QStringLiteral("⌃↑"), QStringLiteral("Super+↑")},
        {QStringLiteral("⌥↑ ⌥↓"), QStringLiteral("Alt+↑ Alt+↓")},
        {QStringLiteral("⌘"), QStringLiteral("Ctrl")},
        // A glyph directly before a space stands alone; the one before it still joins.
        {QStringLiteral("Hold ⌥ with arrows"), QStringLiteral("Hold Alt with arrows")},
        {QStringLiteral("⌘⇧ A"), QStringLiteral("Ctrl+Shift A")},
        {QStringLiteral("Space"), QStringLiteral("Space")},
        {QStringLiteral("1–8  Q–I"), QStringLiteral("1–8  Q–I")},
        {QStringLiteral("Hold Option with arrows"), QStringLiteral("Hold Alt with arrows")},
        {QStringLiteral("Optional"), QStringLiteral("Optional")},
    };
    for (const auto& [glyphs, names] : cases) {
        EXPECT_EQ(KeyCaptions::platformText(glyphs).toStdString(), names.toStdString());
    }

    // Labels list modifiers as Ctrl, Shift, Alt, Super, whatever the order of the flags, and
    // upper-case the key. Caps Lock and keypad never appear in a label.
    const KeyModifiers all = KeyModifier::super | KeyModifier::alt | KeyModifier::shift | KeyModifier::ctrl;
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral("a"), KeyModifier::ctrl),
              QStringLiteral("Ctrl+A"));
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral(" "), {}), QStringLiteral("Space"));
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral(" "), KeyModifier::ctrl),
              QStringLiteral("Ctrl+Space"));
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral("k"), all),
              QStringLiteral("Ctrl+Shift+Alt+Super+K"));
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral("q"), KeyModifier::capsLock | KeyModifier::keypad),
              QStringLiteral("Q"));
    // Only a single space becomes "Space". Two spaces and an empty text come back unchanged.
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QStringLiteral("  "), {}), QStringLiteral("  "));
    EXPECT_EQ(KeyCaptions::shortcutKeyLabel(QString(), {}), QString());
}

TEST(ShortcutCatalogues, KeepTheirOrderDuplicatesAndCaptions) {
    // The full catalogue has 29 rows in a fixed order, and keeps both the plain "y" row (13) and
    // the Ctrl+Y row (19).
    const auto& all = VorlixViewModel::allShortcuts();
    ASSERT_EQ(all.size(), 29);
    EXPECT_EQ(all[0].key, QStringLiteral("1"));
    EXPECT_EQ(all[0].action, QStringLiteral("Pad 1 - Kick"));
    EXPECT_EQ(all[16].key, QStringLiteral(" "));
    EXPECT_EQ(all[16].caption, QStringLiteral("Space"));
    EXPECT_EQ(all[13].key, QStringLiteral("y"));
    EXPECT_EQ(all[19].key, QStringLiteral("y"));
    EXPECT_EQ(all[19].modifiers, KeyModifiers(KeyModifier::ctrl));
    EXPECT_EQ(all[19].caption, QStringLiteral("Ctrl+Y"));
    EXPECT_EQ(all[28].action, QStringLiteral("Keyboard training"));

    // The trainer table has 16 rows, whose key texts have already been through the platform
    // caption rewrite.
    const auto& rows = VorlixViewModel::shortcutTrainerRows();
    ASSERT_EQ(rows.size(), 16);
    EXPECT_EQ(rows[0].keys, QString(QChar(0x2014)));
    EXPECT_EQ(rows[1].keys, QStringLiteral("1–8  Q–I"));
    EXPECT_EQ(rows[7].keys, QStringLiteral("Ctrl+A"));
    EXPECT_EQ(rows[14].keys, QStringLiteral("Alt+↑ Alt+↓"));
    EXPECT_EQ(rows[14].detail, QStringLiteral("Hold Alt with arrows — no chord needed."));
    EXPECT_EQ(rows[15].keys, QStringLiteral("Shift+↑ Shift+↓"));
}

TEST(ShortcutCatalogues, EveryRowThatNamesAKeyIsHandled) {
    // A single desk is shared by all rows, so each row must still be handled after the state the
    // rows before it left behind.
    KeyboardDesk k;
    for (const VorlixViewModel::ShortcutEntry& entry : VorlixViewModel::allShortcuts()) {
        EXPECT_TRUE(k.press(key(entry.key, entry.modifiers))) << entry.caption.toStdString();
    }
}
