/*
 * Drives the view model's keyboard dispatch with real presses into an active window, through the
 * shared keyboard host, to the model's actions, the flashed signal, the visualizer's key bubbles
 * and the full-screen disco window. Desk builds that setup on a ModelFixture with a hand-moved
 * clock, installs the model's monitor last, and in its destructor resets the shared visualizer,
 * disco manager and compositing answer that outlive it. The table test runs each row on a fresh
 * Desk: prepare, press, check, then exactly one flash with the row's title, subtitle, meter and
 * caption, and no key left for the window. The other tests cover Escape and the disco time-out,
 * keys passing on ahead of application shortcuts, the gates that let keys through, one dispatch
 * per press, the short span in which an armed key steers the arrows, and every key the shortcut
 * catalogues name.
 */
#include "Vorlix/keyboard/ApplicationKeyboardHost.h"
#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/overlays/DiscoWindowManager.h"
#include "Vorlix/overlays/OverlayCompositing.h"
#include "Vorlix/support/KeyRecorder.h"
#include "Vorlix/support/ModelFixture.h"

#include "audio/nodes/PlayerNode.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

// Arrow characters that appear in flash titles and captions and that keysNamedBy maps back to the
// Up and Down keys; the mirror-ball prefix, trailing space included, starts the disco-on and
// full-screen titles.
const QString kUp = QString(QChar(0x2191));
const QString kDown = QString(QChar(0x2193));
const QString kMirrorBall = QString::fromUcs4(U"\U0001FAA9 ");

using test::KeyRecorder;

// The arguments of one flashed signal, in the order lastFlash reads them.
struct Flash {
    QString title;
    QString subtitle;
    double meter = 0.0;
    QString caption;
};

// A deck window with a focusable area and a URL field, a model with the application's
// key monitors and disco lights, and the visualizer watching the same keys, all on one
// hand-moved clock.
struct Desk {
    // The environment points the model at the shared keyboard host and disco manager and swaps the
    // file picker for a counter that never calls back, so the import row can check picks. model
    // and flashes are built from fixture, which must stay declared before them.
    Desk()
        : fixture(256,
                  [this](VorlixViewModel::Environment& environment) {
                      environment.keyboardHost = &ApplicationKeyboardHost::shared();
                      environment.discoLights = &DiscoWindowManager::shared();
                      environment.pickAudioFiles = [this](QObject*, std::function<void(QStringList)>) {
                          ++picks;
                      };
                  }),
          model(*fixture.model), flashes(&fixture.flashes, &test::FlashRecorder::flashed) {
        // The visualizer and disco manager are singletons that outlive each Desk, so their state
        // is reset here and again in the destructor; both share the fixture's clock, so advancing
        // it is what expires bubbles and the disco window.
        visualizer.setClock(fixture.clock);
        visualizer.keyEvents = {};
        visualizer.isDiscoMode = false;
        visualizer.discoIntensity = KeyboardVisualizerManager::initialIntensity;
        visualizer.startMonitoring();
        disco.setClock(fixture.clock);
        // The compositing answer is held at true for the Desk's lifetime; the destructor returns
        // it to nullopt.
        OverlayCompositing::setAnswer(true);

        window.resize(500, 300);
        auto* layout = new QVBoxLayout(&window);
        area = new KeyRecorder(&window);
        area->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(area);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        // An application shortcut on a pad key: the shortcuts come first.
        quit = new QAction(&window);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        window.addAction(quit);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        area->setFocus();
        // The model's monitor goes in last, once the window is active and the area has focus.
        model.installKeyboardMonitorIfNeeded();
    }
    // Tears down roughly in reverse of setup: the model's monitor first, then the visualizer, the
    // disco window and the compositing answer.
    ~Desk() {
        model.removeKeyboardMonitor();
        visualizer.stopMonitoring();
        visualizer.setClock(nullptr);
        visualizer.keyEvents = {};
        visualizer.isDiscoMode = false;
        disco.hideFullScreenDisco();
        disco.setClock(nullptr);
        OverlayCompositing::setAnswer(std::nullopt);
    }

    // One physical key press, delivered as the window system delivers it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // keyClick sends a press and its release to the window, so the monitors see both.
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    // Returns an empty Flash when nothing was flashed, so a check against it fails instead of
    // reading past the spy's list.
    Flash lastFlash() const {
        if (flashes.isEmpty()) {
            return {};
        }
        const QList<QVariant> last = flashes.last();
        return {last[0].toString(), last[1].toString(), last[2].toDouble(), last[3].toString()};
    }

    int picks = 0;
    ModelFixture fixture;
    VorlixViewModel& model;
    QSignalSpy flashes;
    KeyboardVisualizerManager& visualizer = KeyboardVisualizerManager::shared();
    DiscoWindowManager& disco = DiscoWindowManager::shared();
    KeyRecorder window;
    KeyRecorder* area = nullptr;
    QLineEdit* field = nullptr;
    QAction* quit = nullptr;
};

// prepare may be empty and runs before the counts are taken; check holds the expectations on the
// model or the singletons after the press.
struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::function<void(Desk&)> prepare;
    std::function<void(Desk&)> check; // the call the row makes
    Flash flash;
};

// Adds 16 rows, a digit and a letter for each of the 8 pads, sharing title, subtitle and meter and
// differing only in caption.
void padRows(std::vector<Row>& rows) {
    const std::array<Qt::Key, 8> digits{Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4,
                                        Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8};
    const std::array<Qt::Key, 8> letters{Qt::Key_Q, Qt::Key_W, Qt::Key_E, Qt::Key_R,
                                         Qt::Key_T, Qt::Key_Y, Qt::Key_U, Qt::Key_I};
    for (int pad = 0; pad < 8; ++pad) {
        const QString title = QStringLiteral("PAD · ") + VorlixViewModel::padLabels()[pad].toUpper();
        const QString subtitle = QStringLiteral("One-shot · slot ") + QString::number(pad + 1);
        // The meter climbs 0.045 per pad from 0.52: pad 0 gives 0.52 and pad 7 gives 0.835, so
        // these pads never reach the cap at 1.0.
        const double meter = std::min(1.0, 0.52 + 0.045 * pad);
        // A pad key must have built the audio graph and started that pad's own player.
        const auto sounded = [pad](Desk& d) {
            ASSERT_TRUE(d.model.isAudioGraphBuilt());
            EXPECT_TRUE(d.model.audioNodes().padPlayers[static_cast<std::size_t>(pad)]->isPlaying());
        };
        rows.push_back({"pad digit",
                        digits[static_cast<std::size_t>(pad)],
                        Qt::NoModifier,
                        {},
                        sounded,
                        {title, subtitle, meter, QString::number(pad + 1)}});
        rows.push_back({"pad letter",
                        letters[static_cast<std::size_t>(pad)],
                        Qt::NoModifier,
                        {},
                        sounded,
                        {title, subtitle, meter, VorlixViewModel::padKeyLetters()[pad].toUpper()}});
    }
}

} // namespace

TEST(KeyboardDispatch, EveryRowOfTheKeyTableRunsItsCallAndFlash) {
    std::vector<Row> rows{
        {"import",
         Qt::Key_A,
         Qt::ControlModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.picks, 1); },
         {QStringLiteral("IMPORT"), QStringLiteral("Choose audio files"), 0.52, QStringLiteral("Ctrl+A")}},
        {"youtube",
         Qt::Key_Y,
         Qt::ControlModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.model.youtubeFocusTick, 1); },
         {QStringLiteral("YOUTUBE"), QStringLiteral("Focus URL field"), 0.5, QStringLiteral("Ctrl+Y")}},
        {"reset fx",
         Qt::Key_R,
         Qt::ControlModifier,
         [](Desk& d) {
             // Reverb and gain are moved off their reset values so Ctrl+R has something to undo.
             d.model.reverbMix = 0.4;
             d.model.postFXGain = 1.3;
         },
         [](Desk& d) {
             EXPECT_EQ(d.model.reverbMix, 0.0);
             EXPECT_EQ(d.model.postFXGain, 1.0);
         },
         {QStringLiteral("RESET FX"), QStringLiteral("Creative rack + master tone"), 0.48,
          QStringLiteral("Ctrl+R")}},
        {"space",
         Qt::Key_Space,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_TRUE(d.model.isPlaying); },
         {QStringLiteral("PLAY"), QStringLiteral("110 BPM · transport"), 0.62, QStringLiteral("Space")}},
        {"space pauses",
         Qt::Key_Space,
         Qt::NoModifier,
         [](Desk& d) { d.model.togglePlay(); },
         [](Desk& d) { EXPECT_FALSE(d.model.isPlaying); },
         {QStringLiteral("PAUSE"), QStringLiteral("110 BPM · transport"), 0.62, QStringLiteral("Space")}},
        {"stop",
         Qt::Key_S,
         Qt::NoModifier,
         [](Desk& d) {
             // Transport and sequencer both start running, so S must stop both.
             d.model.togglePlay();
             d.model.toggleSequencer();
         },
         [](Desk& d) {
             EXPECT_FALSE(d.model.isPlaying);
             EXPECT_FALSE(d.model.sequencerRunning);
         },
         {QStringLiteral("STOP"), QStringLiteral("All layers off"), 0.28, QStringLiteral("S")}},
        {"metronome",
         Qt::Key_M,
         Qt::NoModifier,
         [](Desk& d) { d.model.setBpm(123.9); },
         [](Desk& d) { EXPECT_TRUE(d.model.isPlaying); },
         {QStringLiteral("PLAY"), QStringLiteral("123 BPM · transport"), 0.62, QStringLiteral("M")}},
        {"tempo down",
         Qt::Key_BracketLeft,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.model.bpm, 105.0); },
         {QStringLiteral("Tempo ") + kDown, QStringLiteral("105 BPM"), 45.0 / 130.0, QStringLiteral("[")}},
        {"tempo up",
         Qt::Key_BracketRight,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.model.bpm, 115.0); },
         {QStringLiteral("Tempo ") + kUp, QStringLiteral("115 BPM"), 55.0 / 130.0, QStringLiteral("]")}},
        {"master down",
         Qt::Key_Minus,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_DOUBLE_EQ(d.model.masterVolume, 0.8); },
         {QStringLiteral("Master ") + kDown, QStringLiteral("80%"), 0.8, QString(QChar(0x2212))}},
        {"master up",
         Qt::Key_Equal,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.model.masterVolume, 1.0); },
         {QStringLiteral("Master ") + kUp, QStringLiteral("100%"), 1.0, QStringLiteral("=")}},
        {"master up by plus",
         Qt::Key_Plus,
         Qt::NoModifier,
         [](Desk& d) { d.model.masterVolume = 0.5; },
         [](Desk& d) { EXPECT_DOUBLE_EQ(d.model.masterVolume, 0.6); },
         {QStringLiteral("Master ") + kUp, QStringLiteral("60%"), 0.6, QStringLiteral("=")}},
        {"bold pa",
         Qt::Key_B,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.model.postFXGain, 1.08); },
         {QStringLiteral("BOLD PA"), QStringLiteral("Pump mix for music + imports"), 0.58,
          QStringLiteral("B")}},
        {"test tone",
         Qt::Key_J,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_TRUE(d.model.audioNodes().testTonePlayer->isPlaying()); },
         {QStringLiteral("TEST TONE"), QStringLiteral("Short beep on master bus"), 0.45,
          QStringLiteral("J")}},
        {"keyboard lab",
         Qt::Key_L,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_TRUE(d.model.keyboardTrainerRequested); },
         {QStringLiteral("KEYBOARD LAB"), QStringLiteral("Opening shortcut trainer"), 0.5,
          QStringLiteral("L")}},
        {"disco on",
         Qt::Key_D,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_TRUE(d.visualizer.isDiscoMode); },
         {kMirrorBall + QStringLiteral("DISCO ON"), QStringLiteral("Light bar pulsing to the beat!"), 0.9,
          QStringLiteral("D")}},
        {"disco off",
         Qt::Key_D,
         Qt::NoModifier,
         [](Desk& d) { d.visualizer.isDiscoMode = true; },
         [](Desk& d) { EXPECT_FALSE(d.visualizer.isDiscoMode); },
         {QStringLiteral("DISCO OFF"), QStringLiteral("Back to normal"), 0.3, QStringLiteral("D")}},
        {"full screen disco",
         Qt::Key_F,
         Qt::NoModifier,
         {},
         [](Desk& d) {
             // F must both open the disco window and set the visualizer's flag.
             EXPECT_NE(d.disco.discoWindow(), nullptr);
             EXPECT_TRUE(d.visualizer.isFullScreenDisco);
         },
         {kMirrorBall + QStringLiteral("FULL SCREEN DISCO"),
          QStringLiteral("Immersive light show activated!"), 1.0, QStringLiteral("F")}},
        {"full screen disco exit",
         Qt::Key_F,
         Qt::NoModifier,
         [](Desk& d) { d.press(Qt::Key_F); },
         [](Desk& d) {
             // The prepare press opened the window, so this row's F is the second press and closes
             // it, flashing DISCO EXIT.
             EXPECT_EQ(d.disco.discoWindow(), nullptr);
             EXPECT_FALSE(d.visualizer.isFullScreenDisco);
         },
         {QStringLiteral("DISCO EXIT"), QStringLiteral("Full screen mode off"), 0.4, QStringLiteral("F")}},
        {"arrow",
         Qt::Key_Up,
         Qt::NoModifier,
         {},
         [](Desk& d) { EXPECT_DOUBLE_EQ(d.model.masterVolume, 0.92); },
         {QStringLiteral("Master ") + kUp, QStringLiteral("92%"), 0.92, kUp}},
        {"arrow with Alt",
         Qt::Key_Down,
         Qt::AltModifier,
         {},
         [](Desk& d) { EXPECT_EQ(d.model.bpm, 109.0); },
         {QStringLiteral("Tempo ") + kDown, QStringLiteral("109 BPM"), 49.0 / 130.0,
          QStringLiteral("Alt+") + kDown}},
    };
    // The 16 pad rows join the table after the named rows.
    padRows(rows);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(QKeySequence(row.key).toString().toStdString());
        // A fresh Desk per row keeps one row's changes to bpm, volume, transport or disco state
        // from reaching the next.
        Desk d;
        if (row.prepare) {
            row.prepare(d);
        }
        // Counted after prepare, since a prepare such as the extra F press can itself flash.
        const qsizetype before = d.flashes.count();
        d.area->keys.clear();
        d.press(row.key, row.modifiers);
        row.check(d);
        // One flash with the row's values; the key is taken, so the window never sees it.
        ASSERT_EQ(d.flashes.count(), before + 1);
        const Flash flash = d.lastFlash();
        EXPECT_EQ(flash.title, row.flash.title);
        EXPECT_EQ(flash.subtitle, row.flash.subtitle);
        EXPECT_NEAR(flash.meter, row.flash.meter, 1e-9);
        EXPECT_EQ(flash.caption, row.flash.caption);
        // Neither the focus area nor the window recorded the key.
        EXPECT_TRUE(d.area->keys.empty());
        EXPECT_TRUE(d.window.keys.empty());
    }
}

TEST(KeyboardDispatch, EscapeClosesTheDiscoWindowOnlyWhileItIsUp) {
    Desk d;
    // With no disco window up, Escape passes on to the focus area and flashes nothing.
    d.press(Qt::Key_Escape);
    EXPECT_EQ(d.area->keys, std::vector<int>{Qt::Key_Escape}); // passed on
    EXPECT_EQ(d.flashes.count(), 0);

    d.press(Qt::Key_F);
    ASSERT_NE(d.disco.discoWindow(), nullptr);
    const qsizetype flashes = d.flashes.count();
    d.area->keys.clear();
    // With the window up, Escape closes it even with Shift held, flashes nothing and is taken.
    d.press(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(d.disco.discoWindow(), nullptr);
    EXPECT_FALSE(d.visualizer.isFullScreenDisco);
    EXPECT_EQ(d.flashes.count(), flashes); // no flash
    EXPECT_TRUE(d.area->keys.empty());     // taken
    // After the window's own time-out, F opens it again.
    d.press(Qt::Key_F);
    // 10.01 seconds on the fixture clock is past the window's time-out, which closes it without
    // any key.
    d.fixture.clock->advance(10.01);
    EXPECT_EQ(d.disco.discoWindow(), nullptr);
    // With the window gone, F opens it again rather than being read as an exit.
    d.press(Qt::Key_F);
    EXPECT_NE(d.disco.discoWindow(), nullptr);
}

TEST(KeyboardDispatch, UnhandledKeysPassOnAndApplicationShortcutsComeSecond) {
    Desk d;
    QSignalSpy quits(d.quit, &QAction::triggered);
    d.press(Qt::Key_X);
    // Shift+S is not the stop key: it passes on like X.
    d.press(Qt::Key_S, Qt::ShiftModifier);
    EXPECT_EQ(d.area->keys, (std::vector<int>{Qt::Key_X, Qt::Key_S}));
    EXPECT_EQ(d.flashes.count(), 0);
    // Ctrl+Q is a pad key: it fires pad 1, and the application's own Ctrl+Q stays quiet.
    d.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(d.lastFlash().title, QStringLiteral("PAD · KICK"));
    EXPECT_EQ(d.lastFlash().caption, QStringLiteral("Q"));
    // The model's monitor sees Ctrl+Q before Qt's shortcut handling, so the quit action never
    // triggers.
    EXPECT_EQ(quits.count(), 0);
    // With the shortcuts off, the application has its shortcut back.
    d.model.keyboardShortcutsEnabled = false;
    // Once the switch is cleared and installKeyboardMonitorIfNeeded runs again, Ctrl+Q reaches the
    // quit action.
    d.model.installKeyboardMonitorIfNeeded();
    d.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1);
}

TEST(KeyboardDispatch, GatesLetEveryKeyThrough) {
    {
        SCOPED_TRACE("switch off");
        Desk d;
        d.model.keyboardShortcutsEnabled = false;
        d.model.installKeyboardMonitorIfNeeded();
        d.press(Qt::Key_BracketRight);
        d.press(Qt::Key_1);
        // Neither "]" nor 1 acts: bpm stays 110, nothing flashes, and both keys reach the area.
        EXPECT_EQ(d.model.bpm, 110.0);
        EXPECT_EQ(d.flashes.count(), 0);
        EXPECT_EQ(d.area->keys, (std::vector<int>{Qt::Key_BracketRight, Qt::Key_1}));
    }
    {
        SCOPED_TRACE("text field");
        Desk d;
        d.field->setFocus();
        d.press(Qt::Key_1);
        d.press(Qt::Key_BracketRight);
        d.press(Qt::Key_Up);
        // The line edit takes 1 and "]" as text and Up adds none; no key flashes and master volume
        // stays at 0.9.
        EXPECT_EQ(d.field->text(), QStringLiteral("1]"));
        EXPECT_EQ(d.flashes.count(), 0);
        EXPECT_EQ(d.model.masterVolume, 0.9);
    }
    {
        SCOPED_TRACE("modal dialog");
        Desk d;
        QDialog dialog(&d.window);
        dialog.setModal(true);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(dialog.windowHandle(), Qt::Key_BracketRight);
        QTest::keyClick(dialog.windowHandle(), Qt::Key_L);
        // Keys sent to a foreign modal dialog change nothing and flash nothing.
        EXPECT_EQ(d.model.bpm, 110.0);
        EXPECT_EQ(d.flashes.count(), 0);
        dialog.hide();
        // The trainer sheet keeps the shortcuts: L while it is open asks for it again.
        QDialog trainer(&d.window);
        // Registered before it is shown, the trainer dialog keeps the shortcuts working while it
        // is open.
        ShortcutGate::keepShortcutsWhileOpen(&trainer);
        trainer.setModal(true);
        trainer.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&trainer));
        QTest::keyClick(trainer.windowHandle(), Qt::Key_L);
        EXPECT_TRUE(d.model.keyboardTrainerRequested);
        EXPECT_EQ(d.lastFlash().title, QStringLiteral("KEYBOARD LAB"));
    }
}

TEST(KeyboardDispatch, EachPhysicalPressIsDispatchedOnceAndShownAsOneBubble) {
    Desk d;
    // Through the window, to the focus widget and up through its parents...
    d.press(Qt::Key_BracketRight);
    d.press(Qt::Key_X);
    // ... and straight to a widget.
    QTest::keyClick(d.area, Qt::Key_BracketRight);
    QTest::keyClick(d.area, Qt::Key_X);
    // Each "]" raises bpm by 5, so 120 from 110 means both presses, one through the window and one
    // straight to the area, were dispatched exactly once; a double dispatch would give 130. Only
    // the two "]" presses flash.
    EXPECT_EQ(d.model.bpm, 120.0);
    EXPECT_EQ(d.flashes.count(), 2);
    // The visualizer sees every key press, the ones the shortcuts take included.
    const auto bubbles = d.visualizer.keyEvents.get();
    // All four presses make a bubble, the two taken by shortcuts included; a bubble names X in
    // upper case.
    ASSERT_EQ(bubbles.size(), 4);
    EXPECT_EQ(bubbles[0].key, QStringLiteral("]"));
    EXPECT_EQ(bubbles[1].key, QStringLiteral("X"));
    // Modifier keys alone make no bubble and fire nothing.
    d.press(Qt::Key_Shift);
    // A lone Shift press adds no bubble.
    EXPECT_EQ(d.visualizer.keyEvents->size(), 4);
    d.fixture.clock->advance(1.01);
    // After 1.01 seconds on the fixture clock every bubble has expired.
    EXPECT_TRUE(d.visualizer.keyEvents->isEmpty());
}

TEST(KeyboardDispatch, ArmedKeyPointsTheArrowsForItsWindow) {
    Desk d;
    d.press(Qt::Key_T); // pad 5, and the tempo is armed
    d.fixture.clock->advance(1.17);
    // 1.17 seconds after T the arrow still steers the tempo, moving it by 1 BPM to 111.
    d.press(Qt::Key_Up);
    EXPECT_EQ(d.model.bpm, 111.0);
    d.fixture.clock->advance(0.02);
    // 0.02 seconds later the arming has lapsed: Up leaves bpm at 111 and moves master volume from
    // 0.9 to 0.92 instead.
    d.press(Qt::Key_Up);
    EXPECT_EQ(d.model.bpm, 111.0);
    EXPECT_DOUBLE_EQ(d.model.masterVolume, 0.92);
    // Shift+Up moves the import volume, and the flash caption names the modifier.
    d.press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_NEAR(d.model.importVolume, 0.88, 1e-9);
    EXPECT_EQ(d.lastFlash().caption, QStringLiteral("Shift+") + kUp);
}

namespace {

// The key presses a catalogue text names: "Ctrl+A", "Space", "[  ]", "1–8  Q–I",
// "Alt+↑ Alt+↓"; "—" names none.
std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keysNamedBy(const QString& text) {
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses;
    // Space and the two arrows are matched by name; any other one-character name becomes its
    // upper-cased character code, which for letters, digits and ASCII punctuation equals the
    // Qt::Key value.
    const auto keyOf = [](const QString& name) -> Qt::Key {
        if (name == QLatin1String("Space")) {
            return Qt::Key_Space;
        }
        if (name == kUp) {
            return Qt::Key_Up;
        }
        if (name == kDown) {
            return Qt::Key_Down;
        }
        EXPECT_EQ(name.size(), 1) << name.toStdString();
        return static_cast<Qt::Key>(name.toUpper().front().unicode());
    };
    // Empty parts are dropped, so "[  ]" yields the two tokens "[" and "]".
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // An em dash names no key.
        if (token == QString(QChar(0x2014))) {
            continue;
        }
        // An en dash after at least one character marks a range. Each pad list is searched for
        // both ends and only the list holding the start adds keys, so "1–8" gives the 8 digits and
        // "Q–I" the 8 letters, in pad order.
        if (const qsizetype dash = token.indexOf(QChar(0x2013)); dash > 0) {
            // A range of pad keys, in pad order.
            for (const QStringList& list :
                 {VorlixViewModel::padKeyDigits(), VorlixViewModel::padKeyLetters()}) {
                const qsizetype from = list.indexOf(token.left(dash).toLower());
                const qsizetype to = list.indexOf(token.mid(dash + 1).toLower());
                for (qsizetype i = from; from >= 0 && i <= to; ++i) {
                    presses.emplace_back(keyOf(list[i]), Qt::NoModifier);
                }
            }
            continue;
        }
        // Every part before the last is a modifier, and any name other than Ctrl, Alt or Shift
        // counts as Meta; "Alt+↑" gives Up with Alt.
        QStringList parts = token.split(QLatin1Char('+'));
        Qt::KeyboardModifiers modifiers;
        while (parts.size() > 1) {
            const QString modifier = parts.takeFirst();
            modifiers |= modifier == QLatin1String("Ctrl")    ? Qt::ControlModifier
                         : modifier == QLatin1String("Alt")   ? Qt::AltModifier
                         : modifier == QLatin1String("Shift") ? Qt::ShiftModifier
                                                              : Qt::MetaModifier;
        }
        presses.emplace_back(keyOf(parts.front()), modifiers);
    }
    return presses;
}

} // namespace

// Each shortcut caption must name exactly one press, and the trainer rows 35 presses in all. Every
// press is sent in turn to one Desk, so state carries from one press to the next; each must flash
// once and be taken.
TEST(ShortcutCatalogues, EveryKeyTheyNameIsHandled) {
    Desk d;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses;
    for (const VorlixViewModel::ShortcutEntry& entry : VorlixViewModel::allShortcuts()) {
        const auto named = keysNamedBy(entry.caption);
        ASSERT_EQ(named.size(), 1u) << entry.caption.toStdString();
        presses.push_back(named.front());
    }
    int trainerKeys = 0;
    for (const VorlixViewModel::ShortcutTrainerRow& row : VorlixViewModel::shortcutTrainerRows()) {
        const auto named = keysNamedBy(row.keys);
        trainerKeys += static_cast<int>(named.size());
        presses.insert(presses.end(), named.begin(), named.end());
    }
    EXPECT_EQ(trainerKeys, 35);
    for (const auto& [key, modifiers] : presses) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        const qsizetype before = d.flashes.count();
        d.press(key, modifiers);
        EXPECT_EQ(d.flashes.count(), before + 1);
        EXPECT_TRUE(d.area->keys.empty());
        // Cleared after each check so the next press is judged on its own.
        d.area->keys.clear();
        // Whatever a row opened goes again before the next key.
        d.disco.hideFullScreenDisco();
    }
}
