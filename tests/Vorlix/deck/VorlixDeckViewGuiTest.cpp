/*
 * GUI tests of the deck view, each building its own DeckFixture and checking what the deck shows
 * after it appears, after the event loop turns, or after the fixture's clock is moved by hand. The
 * tests cover the section column's layout and the start-up order: engine and monitors on show,
 * flash windows and the lower sections once the first frame is up, and the library manifest after
 * that frame. They also cover the engine badge, which follows an output-device health record the
 * test shares with the scripted device, and the shortcut monitors, URL-field focus and start-up
 * focus clearing. The trainer sheet and the reset and install alerts close the file. Small helpers
 * find message-box buttons by text or screen order, bind an extra line edit to the deck's URL
 * focus and make the deck the active window so focus checks can pass.
 */
#include "Vorlix/deck/DeckFixture.h"

#include "Vorlix/deck/DeckFooter.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/PadsPanel.h"
#include "Vorlix/deck/SequencerPanel.h"
#include "Vorlix/deck/WaveformPanel.h"
#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/NeonButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/library/YtDlpInstaller.h"
#include "support/FailingOutputDevice.h"
#include "support/ScriptedOutputDevice.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

namespace vorlix {
namespace {

using test::DeckFixture;

// Looks for a button by exact text and returns the first match, or nullptr when no button carries
// that label.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// The buttons as the user sees them, left to right.
QStringList buttonTexts(QMessageBox* box) {
    // The list from buttons() is not sorted by screen place; the platform's button layout places
    // buttons by role.
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* left, QAbstractButton* right) {
        // Each button's top-left corner is mapped into the box's coordinates, so buttons are
        // compared by x relative to the box.
        return left->mapTo(box, QPoint()).x() < right->mapTo(box, QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton* button : buttons) {
        texts << button->text();
    }
    return texts;
}

// A text field in the import section, bound to the deck's URL focus as the import
// section binds its own.
QLineEdit* bindUrlField(VorlixDeckView& deck) {
    // Adding the field to the content's layout reparents it under the import section, so the deck
    // owns it and deletes it.
    auto* field = new QLineEdit;
    deck.importSection()->content()->layout()->addWidget(field);
    // Binding lets the deck's focus ticks move focus into this field, and lets isFocused() follow
    // the field's real focus.
    deck.youtubeFieldFocused().bind(field);
    return field;
}

// Shows the deck as the window in front, the one whose text fields can hold the focus.
void showActive(DeckFixture& fixture) {
    fixture.show();
    // Qt gives keyboard focus only inside the active window, so without this wait the hasFocus()
    // checks in the callers could not pass.
    fixture.deck->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.deck.get()));
}

TEST(DeckScreen, SevenSectionsInOrderBetweenHeaderAndFooter) {
    DeckFixture fixture;
    VorlixDeckView& deck = *fixture.deck;
    // Builds the waveform, pads and sequencer sections now, so all seven panels exist before the
    // deck is shown.
    deck.buildLowerSections();
    const QStringList titles = {"IMPORT & REMIX",      "DECK CONTROL",     "MIXER / SOUND CHECK", "FX RACK",
                                "WAVEFORM VISUALIZER", "PERFORMANCE PADS", "16-STEP SEQUENCER"};
    const GlassPanel* sections[] = {
        deck.importSection(),   deck.mainDeckSection(), deck.mixerStripSection(), deck.effectsRackSection(),
        deck.waveformSection(), deck.padsSection(),     deck.sequencerSection()};
    deck.resize(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight);
    deck.show();
    int previousBottom = -1;
    // The seven titles and the seven sections are paired by index, top to bottom.
    for (int index = 0; index < 7; ++index) {
        SCOPED_TRACE(titles[index].toStdString());
        ASSERT_NE(sections[index], nullptr);
        QStringList texts;
        for (const TextLabel* label : sections[index]->findChildren<TextLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains(titles[index]));
        EXPECT_GT(sections[index]->geometry().top(), previousBottom);
        // previousBottom starts at -1, so for the first section this reduces to its own top, which
        // must be 16. After that, bottom() is top + height - 1, hence the -1: a previous bottom of
        // 215 means the next top must be 216 + sectionSpacing.
        EXPECT_EQ(sections[index]->geometry().top() - previousBottom - 1,
                  index == 0 ? 16 : VorlixDeckView::sectionSpacing);
        previousBottom = sections[index]->geometry().bottom();
        // Every section starts 20 pixels from the left of its parent.
        EXPECT_EQ(sections[index]->x(), 20);
    }
    EXPECT_EQ(deck.neonHeader()->geometry().top(), 0);
    // The footer's last pixel row is the deck's last row, height - 1.
    EXPECT_EQ(deck.neonFooter()->geometry().bottom(), deck.height() - 1);
    // It asks its window for 1100 × 950 and still fits the window of an 800 × 600 display.
    EXPECT_EQ(deck.sizeHint(), QSize(1100, 950));
    // The minimum hint may be 800 wide at most and 560 high at most.
    EXPECT_LE(deck.minimumSizeHint().width(), 800);
    EXPECT_LE(deck.minimumSizeHint().height(), 560);
}

TEST(DeckScreen, AppearingStartsTheEngineAndTheMonitorsOnce) {
    DeckFixture fixture;
    // Before show the audio graph is not built and no monitor has been installed.
    EXPECT_FALSE(fixture.model().isAudioGraphBuilt());
    EXPECT_EQ(fixture.monitorInstalls(), 0);
    EXPECT_EQ(fixture.deck->neonFooter()->engineBadge()->text(), QStringLiteral("FX ENGINE STARTING"));
    fixture.show();
    EXPECT_TRUE(fixture.model().isAudioEngineRunning());
    EXPECT_EQ(fixture.monitorInstalls(), 1);
    // After one show the fixture's key record holds exactly one entry for false.
    EXPECT_EQ(fixture.keys.count(false), 1);
    EXPECT_EQ(fixture.deck->neonFooter()->engineBadge()->text(), QStringLiteral("FX ENGINE ACTIVE"));
    // Appearing again builds nothing new; the monitors are put back once more.
    fixture.deck->hide();
    fixture.show();
    EXPECT_EQ(fixture.monitorInstalls(), 2);
    EXPECT_EQ(fixture.keys.count(false), 1);
}

// Runs `probe` when `watched` first paints.
class FirstPaintProbe final : public QObject {
  public:
    // The filter goes on the watched widget only, so paints of its children do not trigger the
    // probe.
    FirstPaintProbe(QWidget* watched, std::function<void()> probe) : probe_(std::move(probe)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // std::exchange empties probe_ before the call, so the probe runs at most once, even if it
        // causes another paint.
        if (event->type() == QEvent::Paint && probe_) {
            std::exchange(probe_, nullptr)();
        }
        // The base filter returns false, so the paint still reaches the widget.
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> probe_;
};

TEST(DeckScreen, FlashWindowsAreMadeReadyOnceTheFirstFrameIsUpAndFlashesPassStraightThrough) {
    DeckFixture fixture;
    // Turning the event loop while the deck is hidden must not prepare the flash windows.
    test::spinEventLoop(20);
    EXPECT_EQ(fixture.desk.flashes.preparations, 0) << "prepared before the deck was shown";
    int preparationsAtFirstPaint = -1;
    FirstPaintProbe probe(fixture.deck.get(),
                          [&] { preparationsAtFirstPaint = fixture.desk.flashes.preparations; });
    // The event loop waits for the window system before the first frame: idle, but the
    // window still blank.
    fixture.show();
    // At the first paint nothing has been prepared yet. When show() returns, exactly one
    // preparation has run, so it came after that frame.
    EXPECT_EQ(preparationsAtFirstPaint, 0);
    EXPECT_EQ(fixture.desk.flashes.preparations, 1);
    QTest::qWait(50);
    // Fifty more milliseconds of event loop add no further preparation.
    EXPECT_EQ(fixture.desk.flashes.preparations, 1);
    // Once for the deck, not at every appearance.
    fixture.deck->hide();
    fixture.show();
    EXPECT_EQ(fixture.desk.flashes.preparations, 1);
    EXPECT_EQ(fixture.desk.flashes.dismissals, 0);

    // The flashed signal is recorded directly; its fourth argument carries the pad's label.
    QSignalSpy flashed(&fixture.desk.flashes, &test::FlashRecorder::flashed);
    fixture.model().triggerPad(0, true, QStringLiteral("1"));
    ASSERT_EQ(flashed.count(), 1);
    EXPECT_EQ(flashed.front().at(3).toString(), QStringLiteral("1"));
}

// The waveform, pads and sequencer lie below the fold of a deck at its starting size: they
// are built once the first frame is up, and by the time the deck has appeared the column
// scrolls down to them. A window tall enough to show them has them in its first frame.
TEST(DeckScreen, SectionsBelowTheFoldAreBuiltOnceTheFirstFrameIsUp) {
    // height is the size set before show(). heightBeforeTheFirstFrame is the size set right after
    // show() and before any paint. inFirstFrame says whether the three lower panels must exist at
    // that first paint.
    struct Case {
        int height;
        int heightBeforeTheFirstFrame;
        bool inFirstFrame;
    };
    // The third case shows the deck at minimum height and grows it to 2600 before the first frame.
    // Its panels must be in the first frame, so the choice follows the size at that frame, not the
    // size at show().
    for (const Case& shown : {Case{VorlixDeckView::minimumHeight, VorlixDeckView::minimumHeight, false},
                              Case{2600, 2600, true}, Case{VorlixDeckView::minimumHeight, 2600, true}}) {
        SCOPED_TRACE(shown.heightBeforeTheFirstFrame);
        DeckFixture fixture;
        VorlixDeckView& deck = *fixture.deck;
        qsizetype laterPanelsAtFirstPaint = -1;
        FirstPaintProbe probe(&deck, [&] {
            // Each lower panel type exists once when built, so 3 means all are built and 0 means
            // none are.
            laterPanelsAtFirstPaint = deck.findChildren<WaveformPanel*>().size() +
                                      deck.findChildren<PadsPanel*>().size() +
                                      deck.findChildren<SequencerPanel*>().size();
        });
        // What a caller finds as the deck appears, before the event loop turns again.
        bool shownAtAppearance = false;
        int scrollRangeAtAppearance = -1;
        // This runs synchronously inside the appeared signal, so it sees the state a caller would
        // see at that moment.
        QObject::connect(&deck, &VorlixDeckView::appeared, [&] {
            shownAtAppearance = true;
            for (const GlassPanel* section :
                 {deck.waveformSection(), deck.padsSection(), deck.sequencerSection()}) {
                shownAtAppearance = shownAtAppearance && section->content()->isVisible();
            }
            // The scroll range is noted here so it can be compared later with the range after the
            // event loop has settled.
            scrollRangeAtAppearance = deck.sectionColumn()->verticalScrollBar()->maximum();
        });
        QSignalSpy appeared(&deck, &VorlixDeckView::appeared);
        deck.resize(VorlixDeckView::minimumWidth, shown.height);
        deck.show();
        deck.resize(VorlixDeckView::minimumWidth, shown.heightBeforeTheFirstFrame);
        // Waits for appeared for up to 20 seconds.
        ASSERT_TRUE(appeared.wait(20000));
        EXPECT_EQ(laterPanelsAtFirstPaint, shown.inFirstFrame ? 3 : 0);
        EXPECT_TRUE(shownAtAppearance);

        // The column then reaches down to the sequencer's bottom.
        test::settleEventLoop();
        const QScrollArea& column = *deck.sectionColumn();
        EXPECT_GT(column.widget()->height(), deck.sequencerSection()->geometry().bottom());
        EXPECT_EQ(scrollRangeAtAppearance, column.verticalScrollBar()->maximum());
        // The scroll maximum is the content height minus the viewport height, and never below 0. A
        // 2600-high window may show everything and have a maximum of 0.
        EXPECT_EQ(column.verticalScrollBar()->maximum(),
                  std::max(0, column.widget()->height() - column.viewport()->height()));
    }
}

// A deck asked for its lower sections before it has been shown builds them there and then;
// looking at a section builds nothing.
TEST(DeckScreen, ALaterSectionAskedForBeforeTheFirstFrameHasItsContent) {
    DeckFixture fixture;
    // Before buildLowerSections the pads section has no content and no PadsPanel exists anywhere
    // in the deck.
    EXPECT_EQ(fixture.deck->padsSection()->content(), nullptr);
    EXPECT_TRUE(fixture.deck->findChildren<PadsPanel*>().isEmpty());
    fixture.deck->buildLowerSections();
    // qobject_cast returns null for content of any other type, so each check pins the panel type
    // of its section.
    EXPECT_NE(qobject_cast<PadsPanel*>(fixture.deck->padsSection()->content()), nullptr);
    EXPECT_NE(qobject_cast<WaveformPanel*>(fixture.deck->waveformSection()->content()), nullptr);
    EXPECT_NE(qobject_cast<SequencerPanel*>(fixture.deck->sequencerSection()->content()), nullptr);
}

// The library's restore ends with a durable save of its manifest; the first frame waits for
// neither (a library of hundreds would hold it), and the deck has both made once that frame
// is up.
TEST(DeckScreen, TheLibrarysStartUpSaveComesAfterTheFirstFrame) {
    DeckFixture fixture;
    const QString manifest = fixture.model().downloadsManifestPath();
    test::spinEventLoop(20);
    // While the deck is hidden the manifest is not written.
    EXPECT_FALSE(QFileInfo::exists(manifest)) << "the restore waits for the deck to appear";
    // It starts true, so if the probe never ran, the following EXPECT_FALSE fails as well.
    bool savedAtFirstPaint = true;
    FirstPaintProbe probe(fixture.deck.get(), [&] { savedAtFirstPaint = QFileInfo::exists(manifest); });
    fixture.show();
    EXPECT_FALSE(savedAtFirstPaint);
    // The manifest appears some time after that frame, within waitUntil's default wait.
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(manifest); }));
    EXPECT_TRUE(QFileInfo(fixture.model().downloadsDirectory()).isDir());
}

TEST(DeckScreen, TheEngineBadgeSaysSoWhenTheEngineCannotStart) {
    DeckFixture fixture([](VorlixViewModel::Environment& environment) {
        // Every output device the model makes fails, so starting the engine fails.
        environment.makeOutputDevice = [] { return std::make_unique<test::FailingOutputDevice>(); };
    });
    fixture.show();
    const DeckFooter* footer = fixture.deck->neonFooter();
    EXPECT_EQ(footer->engineBadge()->text(), QStringLiteral("FX ENGINE FAILED TO START"));
    EXPECT_NE(footer->engineBadge()->text(), QStringLiteral("FX ENGINE ACTIVE"));
    // The footer's tool tip carries the device's error text.
    EXPECT_TRUE(footer->toolTip().contains(QStringLiteral("Connection refused")));
    // A failure shows in a red-leaning colour: the red channel exceeds the blue one.
    EXPECT_GT(footer->engineBadge()->colour().red(), footer->engineBadge()->colour().blue());
}

// The badge follows the engine while the deck shows: no call from the deck, only the
// model's own look at the output's health once a second.
TEST(DeckScreen, TheEngineBadgeTellsALostOutputLiveAndItsReturn) {
    // The test and every device the factory makes share this one health record, so changing its
    // fields changes what the model reads at its next look.
    auto health = std::make_shared<audio::DeviceHealth>();
    DeckFixture fixture([health](VorlixViewModel::Environment& environment) {
        environment.makeOutputDevice = [health] {
            return std::make_unique<test::ScriptedOutputDevice>(health);
        };
    });
    fixture.show();
    const DeckFooter* footer = fixture.deck->neonFooter();
    ASSERT_EQ(footer->engineBadge()->text(), QStringLiteral("FX ENGINE ACTIVE"));
    const QString away = QStringLiteral("The sound server went away (Connection terminated).");
    const QString ended = QStringLiteral("The ALSA output stream stopped.");
    struct Step {
        const char* name;
        bool running;
        bool reconnecting;
        QString error;
        QString badge;
        NamedColor colour;
    };
    for (const Step& step : {
             Step{"the server goes away", false, true, away, "FX ENGINE RECONNECTING", NamedColor::orange},
             Step{"it is back", true, false, {}, "FX ENGINE ACTIVE", NamedColor::cyan},
             Step{"the output ends for good", false, false, ended, "FX ENGINE STOPPED", NamedColor::red},
         }) {
        health->running = step.running;
        health->reconnecting = step.reconnecting;
        health->error = step.error;
        // One second on the fixture clock gives the model one look at the health record. Step one
        // sets running false and reconnecting true, so the badge must read RECONNECTING in orange,
        // with the away text as its tool tip.
        fixture.clock().advance(1.0);
        EXPECT_EQ(footer->engineBadge()->text(), step.badge) << step.name;
        EXPECT_EQ(footer->toolTip(), step.error) << step.name;
        const QColor expected = Color::named(step.colour);
        const QColor shown = footer->engineBadge()->colour();
        // Only red, green and blue are compared, so a badge alpha other than full does not fail
        // the check.
        EXPECT_EQ(QColor(shown.red(), shown.green(), shown.blue()), expected) << step.name;
    }
}

// A desk started before the sound server: the badge says it waits, in orange and not as a
// failure, whole beside the caption at the deck's width, the tool tip says why; it turns
// active once a server takes the output.
TEST(DeckScreen, TheEngineBadgeTellsADeskWaitingForASoundServer) {
    const QString refused =
        QStringLiteral("The audio output could not be opened (pulse: Connection refused).");
    auto health = std::make_shared<audio::DeviceHealth>();
    // These fields are set before the fixture is built, so the very first engine start already
    // sees a waiting device.
    health->waitingForServer = true;
    health->error = refused;
    DeckFixture fixture([health](VorlixViewModel::Environment& environment) {
        environment.makeOutputDevice = [health] {
            return std::make_unique<test::ScriptedOutputDevice>(health);
        };
    });
    fixture.show();
    const DeckFooter* footer = fixture.deck->neonFooter();
    const TextLabel* badge = footer->engineBadge();
    EXPECT_EQ(badge->text(), QStringLiteral("FX ENGINE WAITING FOR SOUND SERVER"));
    const QColor shown = badge->colour();
    EXPECT_EQ(QColor(shown.red(), shown.green(), shown.blue()), Color::named(NamedColor::orange));
    EXPECT_TRUE(footer->toolTip().contains(QStringLiteral("plays as soon as")))
        << footer->toolTip().toStdString();
    // The tool tip starts with an explanation and ends with the device's own error text.
    EXPECT_TRUE(footer->toolTip().endsWith(refused)) << footer->toolTip().toStdString();
    // A badge narrower than its size hint would show shortened text.
    EXPECT_GE(badge->width(), badge->sizeHint().width()) << "the badge is cut short";
    for (const TextLabel* label : footer->findChildren<TextLabel*>()) {
        // The loop looks for the caption label and checks that its right edge ends before the
        // badge's left edge.
        if (label->text() == DeckFooter::caption) {
            EXPECT_LT(label->geometry().right(), badge->geometry().left())
                << "the caption runs into the badge";
        }
    }

    health->waitingForServer = false;
    health->running = true;
    health->error.clear();
    fixture.clock().advance(1.0);
    EXPECT_EQ(badge->text(), QStringLiteral("FX ENGINE ACTIVE"));
    EXPECT_TRUE(footer->toolTip().isEmpty());
}

TEST(DeckScreen, TheShortcutSwitchReinstallsTheMonitorsOncePerChange) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    ASSERT_EQ(fixture.monitorInstalls(), 1);
    // Turning shortcuts off removes both kinds of key entries, leaving both counts at 0.
    model.keyboardShortcutsEnabled = false;
    EXPECT_EQ(fixture.keys.count(false), 0);
    EXPECT_EQ(fixture.keys.count(true), 0);
    // Assigning the value the property already holds installs nothing.
    model.keyboardShortcutsEnabled = false; // no change, nothing to do
    EXPECT_EQ(fixture.monitorInstalls(), 1);
    model.keyboardShortcutsEnabled = true;
    // Turning shortcuts back on installs the monitors again: the count goes to 2 and there is one
    // entry for false again.
    EXPECT_EQ(fixture.monitorInstalls(), 2);
    EXPECT_EQ(fixture.keys.count(false), 1);
    model.keyboardShortcutsEnabled = true;
    model.youtubeFocusTick += 0; // other keyboard values changing do not reinstall either
    EXPECT_EQ(fixture.monitorInstalls(), 2);
}

TEST(DeckScreen, EveryFocusTickPutsTheFocusIntoTheUrlField) {
    DeckFixture fixture;
    QLineEdit* field = bindUrlField(*fixture.deck);
    showActive(fixture);
    fixture.clock().advance(0.5); // past the start-up clearing
    ASSERT_FALSE(field->hasFocus());
    // Each increment of the tick, even a repeated one, moves focus into the bound field.
    fixture.model().youtubeFocusTick += 1;
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(fixture.deck->youtubeFieldFocused().isFocused());
    // Clearing focus by hand clears isFocused() too, so the binding follows focus both ways.
    field->clearFocus();
    EXPECT_FALSE(fixture.deck->youtubeFieldFocused().isFocused());
    fixture.model().youtubeFocusTick += 1;
    EXPECT_TRUE(field->hasFocus());
}

// The link field lets the keys go the ways desktop users expect, and a focus request
// scrolls it into view first: a field focused off screen would swallow every key unseen.
TEST(DeckScreen, TheUrlFieldLetsGoOnEscapeOrAClickAndAFocusTickScrollsItIntoView) {
    DeckFixture fixture;
    QLineEdit* field = bindUrlField(*fixture.deck);
    showActive(fixture);
    fixture.clock().advance(0.5); // past the start-up clearing
    QScrollArea* column = fixture.deck->sectionColumn();
    const auto shown = [&] {
        // The field's rectangle is taken in viewport coordinates; shown() is true only when the
        // viewport holds the whole field.
        const QRect place(field->mapTo(column->viewport(), QPoint()), field->size());
        return column->viewport()->rect().contains(place);
    };

    // Scrolled down to the sequencer, the field lies above the view.
    column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum());
    // Lets the scroll area move its content before shown() measures.
    QCoreApplication::processEvents();
    ASSERT_FALSE(shown());
    fixture.model().youtubeFocusTick += 1;
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(shown()) << "focused out of sight";

    // Escape in the field.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(fixture.deck->youtubeFieldFocused().isFocused());
    // After Escape, the shortcut gate no longer holds keys back from the shortcuts.
    EXPECT_FALSE(ShortcutGate::shortcutsSuspended());

    // A click on a panel, on the header, or on the deck's background.
    for (QWidget* clicked : std::initializer_list<QWidget*>{fixture.deck->mainDeckSection(),
                                                            fixture.deck->neonHeader(), fixture.deck.get()}) {
        SCOPED_TRACE(clicked->metaObject()->className());
        fixture.model().youtubeFocusTick += 1;
        ASSERT_TRUE(field->hasFocus());
        // The click lands at (4, 4), the top-left corner of each target.
        QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        EXPECT_FALSE(field->hasFocus());
        EXPECT_FALSE(ShortcutGate::shortcutsSuspended());
    }

    // A click into the field itself keeps the keys there.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
}

TEST(DeckScreen, TheStartUpClearsTextFocusAt120AndAt470Milliseconds) {
    DeckFixture fixture;
    QLineEdit* field = bindUrlField(*fixture.deck);
    auto* other = new QLineEdit;
    fixture.deck->mixerStripSection()->content()->layout()->addWidget(other);
    showActive(fixture);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // 119 ms in, the field still holds focus. At 121 ms the first clearing at 120 ms has run.
    fixture.clock().advance(0.119);
    EXPECT_TRUE(field->hasFocus());
    fixture.clock().advance(0.002);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(fixture.deck->youtubeFieldFocused().isFocused());
    // The deck's flag for the start-up clearing stays false after the first clearing.
    EXPECT_FALSE(fixture.deck->didClearStartupTextFocus());

    // Any text control loses the focus, not only the URL field.
    other->setFocus();
    // 0.121 + 0.347 puts the clock at 468 ms, so focus must still be held. Adding 3 ms reaches 471
    // ms, past the second clearing at 470 ms.
    fixture.clock().advance(0.468 - 0.121);
    EXPECT_TRUE(other->hasFocus());
    fixture.clock().advance(0.003);
    EXPECT_FALSE(other->hasFocus());
    EXPECT_TRUE(fixture.deck->didClearStartupTextFocus());

    field->setFocus();
    // Five more seconds bring no further clearing once both have run.
    fixture.clock().advance(5.0);
    EXPECT_TRUE(field->hasFocus()) << "after start-up the user's focus stays";
}

TEST(DeckScreen, TheTrainerRequestOpensTheTrainerAndIsConsumed) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    // The deck reads the request at once and sets it back to false.
    model.keyboardTrainerRequested = true;
    EXPECT_FALSE(model.keyboardTrainerRequested);
    EXPECT_TRUE(fixture.deck->showKeyboardTrainer());
    QPointer<QDialog> trainer = fixture.deck->keyboardTrainer();
    ASSERT_NE(trainer, nullptr);
    EXPECT_TRUE(trainer->isVisible());

    // KEYS while the sheet is open changes nothing; a second sheet never opens.
    QTest::mouseClick(fixture.deck->neonHeader()->keysButton(), Qt::LeftButton);
    // The deck still holds the same dialog pointer, so no second sheet was made.
    EXPECT_EQ(fixture.deck->keyboardTrainer(), trainer);

    trainer->reject();
    EXPECT_FALSE(fixture.deck->showKeyboardTrainer());
    // The QPointer goes null only when the rejected dialog is deleted, which can happen after the
    // event loop turns. Waiting for this means the next request makes a fresh sheet.
    ASSERT_TRUE(test::waitUntil([&] { return trainer.isNull(); }, 20000));
    model.keyboardTrainerRequested = true;
    ASSERT_NE(fixture.deck->keyboardTrainer(), nullptr);
    EXPECT_TRUE(fixture.deck->keyboardTrainer()->isVisible());
    EXPECT_FALSE(model.keyboardTrainerRequested);
}

TEST(DeckScreen, ResetAsksFirstAndCancelChangesNothing) {
    DeckFixture fixture;
    fixture.show();
    VorlixViewModel& model = fixture.model();
    // Starts playback, so the reset has something to stop.
    model.togglePlay();
    model.reverbMix = 0.5;
    model.masterVolume = 0.4;

    QTest::mouseClick(fixture.deck->neonHeader()->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(fixture.deck->showResetConfirm());
    QPointer<QMessageBox> alert = fixture.deck->resetAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Reset Everything?"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("This will stop all playback and reset all effects to default."));
    // Both buttons, placed by the desktop's convention for their roles.
    EXPECT_EQ(alert->buttons().size(), 2);
    // Only the roles are pinned; where each button sits is left to the desktop's layout for those
    // roles.
    EXPECT_EQ(alert->buttonRole(buttonNamed(alert, "Cancel")), QMessageBox::RejectRole);
    EXPECT_EQ(alert->buttonRole(buttonNamed(alert, "Reset")), QMessageBox::DestructiveRole);
    QTest::mouseClick(buttonNamed(alert, "Cancel"), Qt::LeftButton);
    EXPECT_FALSE(fixture.deck->showResetConfirm());
    EXPECT_TRUE(model.isPlaying);
    EXPECT_EQ(model.reverbMix, 0.5);
    // The cancelled box must be deleted before the next click, so resetAlert() returns a new box.
    ASSERT_TRUE(test::waitUntil([&] { return alert.isNull(); }, 20000));

    QTest::mouseClick(fixture.deck->neonHeader()->resetButton(), Qt::LeftButton);
    alert = fixture.deck->resetAlert();
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(buttonNamed(alert, "Reset"), Qt::LeftButton);
    EXPECT_FALSE(fixture.deck->showResetConfirm());
    EXPECT_FALSE(model.isPlaying);
    EXPECT_EQ(model.reverbMix, 0.0);
    EXPECT_EQ(model.masterVolume, 0.4) << "the master level survives a reset";
}

// Lines the message of `alert` takes as laid out, for each of its own lines.
std::vector<int> wrappedLines(QMessageBox* alert) {
    // qt_msgbox_informativelabel is the object name QMessageBox gives its informative label. If
    // the label is not found, the empty result makes the caller's ASSERT_FALSE fail.
    auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (label == nullptr) {
        return {};
    }
    const QFontMetrics metrics(label->font());
    std::vector<int> counts;
    // Blank lines from the '\n\n' paragraph breaks are skipped, so each count belongs to one line
    // of text.
    for (const QString& line : alert->informativeText().split(u'\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // Lays the line out at the label's content width with room for 10000 pixels of height, so
        // only the width decides the wrapping.
        const QRect laidOut =
            metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, line);
        // Rounds the height to the nearest whole number of lines: a height of 34 with a line
        // spacing of 16 gives (34 + 8) / 16 = 2.
        counts.push_back((laidOut.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
    }
    return counts;
}

TEST(DeckScreen, AlertsAreWideEnoughToReadTheirMessage) {
    DeckFixture fixture;
    fixture.show();
    // Each entry names an alert and the way to bring it up; each present function returns the box
    // the deck then holds.
    const struct {
        const char* name;
        std::function<QMessageBox*()> present;
    } alerts[] = {
        {"reset",
         [&] {
             QTest::mouseClick(fixture.deck->neonHeader()->resetButton(), Qt::LeftButton);
             return fixture.deck->resetAlert();
         }},
        {"install",
         [&] {
             fixture.model().showYTDLPInstallAlert = true;
             return fixture.deck->installAlert();
         }},
    };
    for (const auto& alert : alerts) {
        SCOPED_TRACE(alert.name);
        QPointer<QMessageBox> box = alert.present();
        ASSERT_NE(box, nullptr);
        // The box is measured only once it is visible and laid out at its final width.
        ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }, 20000));
        const std::vector<int> lines = wrappedLines(box);
        ASSERT_FALSE(lines.empty());
        for (const int count : lines) {
            // Every line of the message must wrap to two lines at most; the box's size is printed
            // when one wraps more.
            EXPECT_LE(count, 2) << box->width() << " × " << box->height();
        }
        // The box is rejected and the loop waits for its deletion before the next alert, so the
        // next one starts alone.
        box->reject();
        ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }, 20000));
    }
}

// Fixture for the install alert, with the yt-dlp installer set so that an install fails at once
// and writes nothing outside a temporary folder.
class InstallAlert : public ::testing::Test {
  protected:
    InstallAlert()
        : fixture([this](VorlixViewModel::Environment& environment) {
              // Runs on the installer the model makes. It reads target, which must already exist
              // at that point.
              environment.configureYtDlpInstaller = [this](YtDlpInstaller& installer) {
                  // No Homebrew, and a download address nothing answers: it fails at once.
                  installer.setBrewSearchPaths({});
                  installer.setReleaseBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/")));
                  // Whatever the install writes goes into the test's temporary folder.
                  installer.setTargetPath(target.filePath(QStringLiteral("yt-dlp")));
              };
          }) {
        fixture.show();
    }

    // Setting the model's flag makes the deck bring up its install alert; the box is returned at
    // once, before it may be visible.
    QMessageBox* raise() {
        fixture.model().showYTDLPInstallAlert = true;
        return fixture.deck->installAlert();
    }

    // target is declared before fixture and so is constructed first, which keeps the folder valid
    // while the fixture's constructor configures the installer.
    QTemporaryDir target;
    DeckFixture fixture;
};

TEST_F(InstallAlert, OffersTheDebianCommandInTheMessageAndOnTheClipboard) {
    QPointer<QMessageBox> alert = raise();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Install yt-dlp Required"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("To download from YouTube, you need to install yt-dlp first.\n\n"
                             "Option 1: Click 'Auto-Install' (recommended)\n"
                             "Option 2: Open Terminal and run: sudo apt install yt-dlp ffmpeg\n\n"
                             "Or click 'Copy Command' to copy the command."));
    // Button places are read only after the box is visible and laid out.
    ASSERT_TRUE(test::waitUntil([&] { return alert->isVisible(); }, 20000));
    // Read left to right, the buttons are Auto-Install, Copy Command and OK.
    EXPECT_EQ(buttonTexts(alert).join(QLatin1Char('|')), QStringLiteral("Auto-Install|Copy Command|OK"));
    // Escape acts as OK.
    EXPECT_EQ(alert->escapeButton(), buttonNamed(alert, "OK"));

    // The clipboard is filled first, so the next check proves the copy actually happened.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(buttonNamed(alert, "Copy Command"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sudo apt install yt-dlp ffmpeg"));
    // Copying also closes the alert, and no installation starts.
    EXPECT_FALSE(fixture.model().showYTDLPInstallAlert);
    EXPECT_FALSE(fixture.model().isInstallingYTDLP);
    ASSERT_TRUE(test::waitUntil([&] { return alert.isNull(); }, 20000));
}

TEST_F(InstallAlert, OkOnlyClosesIt) {
    QPointer<QMessageBox> alert = raise();
    ASSERT_NE(alert, nullptr);
    // A copy of the status is taken, so the check after OK can show the status did not change.
    const QString status = fixture.model().downloadStatus;
    QTest::mouseClick(buttonNamed(alert, "OK"), Qt::LeftButton);
    EXPECT_FALSE(fixture.model().showYTDLPInstallAlert);
    EXPECT_FALSE(fixture.model().isInstallingYTDLP);
    EXPECT_EQ(fixture.model().downloadStatus.get(), status);
    ASSERT_TRUE(test::waitUntil([&] { return alert.isNull(); }, 20000));
    // Once the box is deleted, the deck no longer holds an install alert.
    EXPECT_EQ(fixture.deck->installAlert(), nullptr);
}

TEST_F(InstallAlert, AutoInstallStartsTheInstallationAndAFailureAsksAgain) {
    QPointer<QMessageBox> alert = raise();
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(buttonNamed(alert, "Auto-Install"), Qt::LeftButton);
    // The click starts the install at once and sets the status text shown next.
    EXPECT_TRUE(fixture.model().isInstallingYTDLP);
    EXPECT_EQ(fixture.model().downloadStatus.get(), QStringLiteral("📦 Installing yt-dlp..."));
    // The unreachable download address makes the install end quickly; this waits up to 10 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.model().isInstallingYTDLP; }, 10000));
    // A failed install raises the alert flag again.
    EXPECT_TRUE(fixture.model().showYTDLPInstallAlert);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.deck->installAlert() != nullptr; }, 20000));
    EXPECT_TRUE(fixture.deck->installAlert()->isVisible());
    // The first box's QPointer is null if that box was deleted; either way, the visible alert must
    // not be the first box.
    EXPECT_NE(fixture.deck->installAlert(), alert.data());
}

} // namespace
} // namespace vorlix
