// The pads and the step sequencer on the deck: what a click does, how long a pad stays lit,
// where the grid takes clicks, and how the clock shows; then their pictures.
#include "Vorlix/deck/DeckFixture.h"

#include "Vorlix/deck/DrumPadGrid.h"
#include "Vorlix/deck/PadsPanel.h"
#include "Vorlix/deck/SequencerPanel.h"
#include "Vorlix/deck/StepSequencerGrid.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/ToggleSwitch.h"
#include "audio/nodes/PlayerNode.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlix {
namespace {

using test::DeckFixture;
using Step = StepSequencerGrid::Step;

// The pixel that holds `point`.
QPoint at(QPointF point) {
    // Floors each coordinate rather than rounding with QPointF::toPoint, so a centre such as
    // (23.7, 35.0) lands on pixel (23, 35) inside the rect, not on 24, which can lie past a right
    // edge at 24. Negative coordinates also floor, so -0.5 gives -1, outside the widget.
    return {static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y()))};
}

// The deck shown, scrolled to its last two sections.
class PadsAndSequencer : public ::testing::Test {
  protected:
    // Sets up the deck shown, takes the pads and sequencer panels out of their sections by
    // static_cast, and scrolls the section column to its end so both panels can take the clicks
    // the tests send.
    PadsAndSequencer() {
        fixture.show();
        pads = static_cast<PadsPanel*>(fixture.deck->padsSection()->content());
        sequencer = static_cast<SequencerPanel*>(fixture.deck->sequencerSection()->content());
        QScrollBar* bar = fixture.deck->sectionColumn()->verticalScrollBar();
        // The maximum of the scroll bar brings the last two sections, the pads and the sequencer,
        // into view.
        bar->setValue(bar->maximum());
        // Lets the scroll and any pending layout take effect before a test reads pad or step
        // rects, which the clicks depend on.
        QCoreApplication::processEvents();
    }

    VorlixViewModel& model() { return fixture.model(); }
    DrumPadGrid& grid() { return *pads->pads(); }
    StepSequencerGrid& steps() { return *sequencer->grid(); }
    // Left click with no modifiers at the pixel holding the centre of pad `index`, passed through
    // at().
    void clickPad(int index) {
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, at(grid().padRect(index).center()));
    }
    void clickStep(QPointF point) { QTest::mouseClick(&steps(), Qt::LeftButton, {}, at(point)); }
    // Counts set cells over all 8 rows × 16 columns, 128 cells, by asking the model rather than
    // the grid. The tests expect 0 or 1, so a click that set more than its own cell shows up as a
    // count above 1.
    int setSteps() {
        int count = 0;
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 16; ++column) {
                count += model().sequencerCell(row, column) ? 1 : 0;
            }
        }
        return count;
    }
    // Each pad's isPressed in grid order. The vector has grid().count() entries, so it compares
    // with only() only while the grid holds 8 pads.
    std::vector<bool> lights() {
        std::vector<bool> lit;
        for (int index = 0; index < grid().count(); ++index) {
            lit.push_back(grid().pad(index).isPressed);
        }
        return lit;
    }
    // An 8-entry pattern with just `index` lit: only(2) is {false, false, true, false, false,
    // false, false, false}, and any negative index, as in only(-1), gives all dark.
    static std::vector<bool> only(int index) {
        std::vector<bool> lit(8, false);
        if (index >= 0) {
            lit[static_cast<std::size_t>(index)] = true;
        }
        return lit;
    }

    // Declared before the two panel pointers, which the constructor body fills from it after the
    // fixture is built.
    DeckFixture fixture;
    PadsPanel* pads = nullptr;
    SequencerPanel* sequencer = nullptr;
};

TEST_F(PadsAndSequencer, PadsFollowTheTableInTwoRowsOfFour) {
    const struct {
        const char* label;
        const char* key;
        NamedColor colour;
    } table[] = {
        {"Kick", "Q", NamedColor::red},    {"Snare", "W", NamedColor::orange},
        {"Hat", "E", NamedColor::yellow},  {"Clap", "R", NamedColor::green},
        {"Bass", "T", NamedColor::cyan},   {"Riser", "Y", NamedColor::blue},
        {"Chop", "U", NamedColor::purple}, {"Horn", "I", NamedColor::pink},
    };
    ASSERT_EQ(grid().count(), 8);
    // The width of one pad column: the grid width less three gaps, split four ways. With a 400
    // wide grid and gaps of 8 that is (400 - 24) / 4 = 94.
    const qreal quarter = (grid().width() - 3 * DrumPadGrid::columnSpacing) / 4.0;
    for (int index = 0; index < 8; ++index) {
        const DrumPad& pad = grid().pad(index);
        EXPECT_EQ(pad.label, QString::fromUtf8(table[index].label));
        EXPECT_EQ(pad.key, QString::fromUtf8(table[index].key));
        EXPECT_EQ(pad.color, Color::named(table[index].colour)) << index;
        EXPECT_EQ(VorlixDeckView::padColor(index), pad.color);
        const QRectF frame = grid().padRect(index);
        EXPECT_NEAR(frame.width(), quarter, 1e-9);
        EXPECT_EQ(frame.height(), 70.0);
        // Column `index % 4` starts after that many pad widths and 8 pixel gaps; row `index / 4`
        // starts at 0 or 82, a 70 high pad plus a 12 pixel gap.
        EXPECT_NEAR(frame.left(), (index % 4) * (quarter + 8.0), 1e-9) << index;
        EXPECT_EQ(frame.top(), (index / 4) * 82.0) << index;
    }
    // Two rows: 82 + 70 = 152.
    EXPECT_EQ(grid().height(), 152);
    // The fourth column ends at 3 × (quarter + 8) + quarter = 4 × quarter + 24. That equals the
    // width only when columnSpacing is 8, so the constants here and in the grid must agree.
    EXPECT_NEAR(grid().padRect(7).right(), grid().width(), 1e-9) << "the last column reaches the right edge";
    // padColor repeats every 8 indices: 8 gives the colour of 0 (red), and 13 gives the colour of
    // 5, Riser's blue.
    EXPECT_EQ(VorlixDeckView::padColor(8), Color::named(NamedColor::red)) << "the colours start over";
    EXPECT_EQ(VorlixDeckView::padColor(13), Color::named(NamedColor::blue));
}

// Clicks every pad and checks the four values each flash carries: a title with the upper-cased
// label, a caption with the 1-based slot, a level and a 1-based pad name.
TEST_F(PadsAndSequencer, APadClickPlaysItWithTheFlashOfAnEmptyCaption) {
    QSignalSpy flashes(&fixture.desk.flashes, &test::FlashRecorder::flashed);
    for (int index = 0; index < 8; ++index) {
        clickPad(index);
        // Asserted on every click, so a missing or doubled flash stops the loop at the first pad
        // it happens on.
        ASSERT_EQ(flashes.count(), index + 1) << "pad " << index;
        const QList<QVariant> flash = flashes.at(index);
        EXPECT_EQ(flash.at(0).toString(),
                  QStringLiteral("PAD · ") + VorlixViewModel::padLabels()[index].toUpper());
        EXPECT_EQ(flash.at(1).toString(), QStringLiteral("One-shot · slot ") + QString::number(index + 1));
        // The level grows by 0.045 per pad from 0.52, giving 0.835 for pad 7. The clamp to 1.0
        // would only take over from index 11, where 0.52 + 0.495 = 1.015.
        EXPECT_DOUBLE_EQ(flash.at(2).toDouble(), std::min(1.0, 0.52 + 0.045 * index));
        EXPECT_EQ(flash.at(3).toString(), QStringLiteral("Pad ") + QString::number(index + 1));
    }
}

TEST_F(PadsAndSequencer, TheFirstPadSoundsTheKick) {
    clickPad(0);
    const audio::AudioBuffer heard = fixture.desk.render(8192);
    const float* left = heard.channel(0);
    // The onset must fall in the first 4096 of the 8192 rendered frames, so a full 4096-frame
    // window after it stays inside the buffer.
    const long onset = test::firstAbove(left, 8192, 0.05f);
    ASSERT_GE(onset, 0) << "the click made no sound";
    ASSERT_LT(onset, 4096);
    // A kick counts as one when 50–110 Hz holds more than half the energy of the whole 20–20000 Hz
    // band.
    const double low = test::bandEnergy(left + onset, 4096, 50.0, 110.0);
    EXPECT_GT(low, 0.5 * test::bandEnergy(left + onset, 4096, 20.0, 20000.0)) << "what sounded is no kick";
}

TEST_F(PadsAndSequencer, APadStaysLitATenthOfASecondFromItsFirstClick) {
    EXPECT_EQ(lights(), only(-1));
    // Remembers how many timers ran before any click, so the end can check every light timer has
    // finished.
    const int runningTimers = fixture.clock().activeTimerCount();
    clickPad(2);
    EXPECT_EQ(lights(), only(2));
    // advance moves the fixture's clock by the given seconds, so the light's timing is checked
    // without real waiting.
    fixture.clock().advance(0.06);
    EXPECT_EQ(lights(), only(2));
    // A second click 0.06 s after the first: the first one's reset still puts the light out.
    clickPad(2);
    EXPECT_EQ(lights(), only(2));
    // Clock at 0.11 s since the first click, past its 0.1 s reset.
    fixture.clock().advance(0.05);
    EXPECT_EQ(lights(), only(-1)) << "dark 0.1 s after the first click";
    fixture.clock().advance(0.04);
    EXPECT_EQ(lights(), only(-1));
    // Clock at 0.17 s, past the second click's reset at 0.16 s, which finds the pad already dark
    // and leaves it so.
    fixture.clock().advance(0.02);
    EXPECT_EQ(lights(), only(-1)) << "the second reset darkens it again";

    // Two pads at once, each on its own time.
    clickPad(0);
    // Pad 0 was clicked at 0 and pad 7 now at 0.05 s. At 0.11 s only pad 7 is lit, and at 0.16 s,
    // past pad 7's own 0.15 s, both are dark.
    fixture.clock().advance(0.05);
    clickPad(7);
    EXPECT_EQ(lights(), (std::vector<bool>{true, false, false, false, false, false, false, true}));
    fixture.clock().advance(0.06);
    EXPECT_EQ(lights(), only(7));
    fixture.clock().advance(0.05);
    EXPECT_EQ(lights(), only(-1));
    EXPECT_EQ(fixture.clock().activeTimerCount(), runningTimers) << "no light timer left running";
}

TEST_F(PadsAndSequencer, KeysAndStepsPlayPadsWithoutLightingThem) {
    // A key press and a sequencer step both play pads, yet neither may set a light.
    model().triggerPad(1, true, QStringLiteral("2"));
    model().toggleSequencerCell(3, 0);
    model().toggleSequencer();
    // One sixteenth step at 110 beats per minute: 60 / 110 / 4 ≈ 0.136 s, enough to move the step
    // from 0 to 1 and play column 0, where (3, 0) is set.
    fixture.clock().advance(60.0 / 110.0 / 4.0);
    EXPECT_EQ(model().sequencerStep, 1);
    EXPECT_EQ(lights(), only(-1));
}

TEST_F(PadsAndSequencer, PadsPlayWithTheSwitchOffWhileItTurnsEveryShortcutOff) {
    ToggleSwitch* toggle = pads->keyboardSwitch();
    EXPECT_EQ(toggle->caption(), QStringLiteral("KEYBOARD 1-8"));
    EXPECT_TRUE(toggle->isOn());
    // Clicking the track's centre flips the switch, which writes false into the model's shortcut
    // flag.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trackRect().center());
    EXPECT_FALSE(model().keyboardShortcutsEnabled);
    EXPECT_FALSE(toggle->isOn());

    QSignalSpy flashes(&fixture.desk.flashes, &test::FlashRecorder::flashed);
    clickPad(0);
    ASSERT_EQ(flashes.count(), 1) << "a click plays whatever the switch says";
    EXPECT_EQ(flashes.at(0).at(0).toString(), QStringLiteral("PAD · KICK"));
    EXPECT_TRUE(grid().pad(0).isPressed);

    // The switch shows the model's value and never writes it back.
    int writes = 0;
    // Counts keyboardChanged signals, so any write back from the switch while it refreshes would
    // show up as a second signal.
    QObject::connect(&model(), &VorlixViewModel::keyboardChanged, [&] { ++writes; });
    // A direct assignment to the model's field is expected to emit keyboardChanged once and move
    // the switch with it.
    model().keyboardShortcutsEnabled = true;
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(writes, 1);
    // A click still works after the model changed it from outside, flipping the flag off again.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trackRect().center());
    EXPECT_FALSE(model().keyboardShortcutsEnabled);
}

TEST_F(PadsAndSequencer, OnlyAPressAndReleaseOnOnePadClicksIt) {
    QSignalSpy flashes(&fixture.desk.flashes, &test::FlashRecorder::flashed);
    const QRectF first = grid().padRect(0);
    const QRectF second = grid().padRect(1);
    const QRectF below = grid().padRect(4);
    // Between pads, along the edges outside them, and a drag from one pad to another.
    const QPointF misses[] = {
        {first.right() + 4.0, first.center().y()},
        {first.center().x(), first.bottom() + 6.0},
        {second.left() - 0.5, second.center().y()},
        {below.center().x(), below.top() - 1.0},
    };
    for (const QPointF& point : misses) {
        QTest::mouseClick(&grid(), Qt::LeftButton, {}, at(point));
    }
    // A press on pad 0 released on pad 1 plays neither of them.
    QTest::mousePress(&grid(), Qt::LeftButton, {}, at(first.center()));
    QTest::mouseRelease(&grid(), Qt::LeftButton, {}, at(second.center()));
    // Only the left button counts: a right click on a pad centre is ignored.
    QTest::mouseClick(&grid(), Qt::RightButton, {}, at(first.center()));
    EXPECT_EQ(flashes.count(), 0);
    EXPECT_EQ(lights(), only(-1));

    // The pad's own corners take the click (a null point would be the grid's centre).
    QTest::mouseClick(&grid(), Qt::LeftButton, {}, QPoint(0, 1));
    // The last whole pixel inside pad 1. With a right edge of 187.5 and a bottom of 70, the point
    // is (ceil(187.5) - 1, 70 - 1) = (187, 69).
    QTest::mouseClick(&grid(), Qt::LeftButton, {},
                      QPoint(int(std::ceil(second.right())) - 1, int(second.bottom()) - 1));
    // Both corner clicks count, lighting pads 0 and 1.
    EXPECT_EQ(flashes.count(), 2);
    EXPECT_EQ(lights(), (std::vector<bool>{true, true, false, false, false, false, false, false}));
}

// Toggles each of the 128 cells on and off in turn. A second click must clear it, so every cell
// starts from an empty grid.
TEST_F(PadsAndSequencer, EveryStepTakesItsOwnClick) {
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 16; ++column) {
            clickStep(steps().stepRect(row, column).center());
            ASSERT_TRUE(model().sequencerCell(row, column)) << row << ", " << column;
            ASSERT_EQ(setSteps(), 1) << row << ", " << column;
            clickStep(steps().stepRect(row, column).center());
            ASSERT_EQ(setSteps(), 0) << "a second click turns it off";
        }
    }
}

TEST_F(PadsAndSequencer, StepsTakeClicksToTheirEdgesAndNothingElseDoes) {
    StepSequencerGrid& grid = steps();
    // Each step is 24 × 28, with 4 pixels between columns and 12 between rows.
    EXPECT_EQ(grid.stepRect(0, 0).width(), 24.0);
    EXPECT_EQ(grid.stepRect(0, 0).height(), 28.0);
    EXPECT_EQ(grid.stepRect(0, 1).left() - grid.stepRect(0, 0).right(), 4.0);
    EXPECT_EQ(grid.stepRect(1, 0).top() - grid.stepRect(0, 0).bottom(), 12.0);
    // Sixteen steps with their gaps take 16 × 24 + 15 × 4 = 444, so the row name and the gap after
    // it take the other 54 of the 498.
    EXPECT_EQ(grid.stepRect(7, 15).right() - grid.nameRect(0).left(), 498.0) << "every row is 498 wide";
    // The left margin before the names and the right margin after the last step differ by at most
    // one pixel.
    EXPECT_NEAR(grid.nameRect(0).left() - (grid.width() - grid.stepRect(0, 15).right()), 0.0, 1.0)
        << "the rows stand centred";
    for (int column = 0; column < 16; ++column) {
        EXPECT_EQ(grid.numberRect(column).left(), grid.stepRect(0, column).left());
        EXPECT_EQ(grid.numberRect(column).width(), 24.0);
    }

    const QRectF first = grid.stepRect(0, 0);
    const QRectF last = grid.stepRect(7, 15);
    const struct {
        QPointF point;
        Step step;
    } cases[] = {
        // The outermost pixels of the first and the last step.
        {first.topLeft(), {0, 0}},
        {first.bottomRight() - QPointF(0.5, 0.5), {0, 0}},
        {last.topLeft(), {7, 15}},
        {last.bottomRight() - QPointF(0.5, 0.5), {7, 15}},
        {QPointF(grid.stepRect(3, 8).left(), grid.stepRect(3, 8).bottom() - 1.0), {3, 8}},
        // Just outside: the row names, the gaps, the numbers, past the last column and row.
        {first.topLeft() - QPointF(0.5, 0.0), {}},
        {grid.nameRect(2).center(), {}},
        {QPointF(first.right() + 2.0, first.center().y()), {}},
        {QPointF(first.center().x(), first.bottom() + 6.0), {}},
        {grid.numberRect(0).center(), {}},
        {grid.numberRect(15).center(), {}},
        {QPointF(first.center().x(), first.top() - 0.5), {}},
        {QPointF(last.right() + 0.5, last.center().y()), {}},
        {QPointF(last.center().x(), last.bottom() + 0.5), {}},
        {QPointF(grid.width() - 1.0, last.center().y()), {}},
        {QPointF(1.0, first.center().y()), {}},
    };
    // stepAt must map each point to its step, or to the invalid default Step for points outside
    // every step.
    for (const auto& testCase : cases) {
        EXPECT_EQ(grid.stepAt(testCase.point), testCase.step)
            << testCase.point.x() << ", " << testCase.point.y();
    }
    // The points outside, clicked, set nothing.
    for (const auto& testCase : cases) {
        // Clicks only the points that hit no step and lie inside the widget's width, so none of
        // these clicks may set a cell.
        if (!testCase.step.isValid() && testCase.point.x() >= 0 && testCase.point.x() < grid.width()) {
            clickStep(testCase.point);
        }
    }
    EXPECT_EQ(setSteps(), 0) << "a click outside every step does nothing";
    // The same point that stepAt gave as (3, 8), one pixel above its bottom edge, does set that
    // cell when clicked.
    clickStep(QPointF(grid.stepRect(3, 8).left(), grid.stepRect(3, 8).bottom() - 1.0));
    EXPECT_TRUE(model().sequencerCell(3, 8));
    // A press on one step released on another is no click.
    QTest::mousePress(&grid, Qt::LeftButton, {}, at(grid.stepRect(0, 0).center()));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, at(grid.stepRect(0, 1).center()));
    // The press and release on different steps set nothing, so only (3, 8) stays set.
    EXPECT_EQ(setSteps(), 1);
}

TEST_F(PadsAndSequencer, PlayAndStopFollowTheClockAndClearKeepsIt) {
    LabelButton* play = sequencer->playButton();
    const auto showsStopped = [&] {
        EXPECT_EQ(play->text(), QStringLiteral("PLAY"));
        EXPECT_EQ(play->look().symbol, QStringLiteral("play.fill"));
        EXPECT_EQ(play->look().foreground, Color::named(NamedColor::green));
        EXPECT_EQ(play->look().fill, Color::named(NamedColor::green, 0.2));
        EXPECT_EQ(play->look().stroke, Color::named(NamedColor::green, 0.5));
    };
    showsStopped();
    EXPECT_EQ(sequencer->clearButton()->text(), QStringLiteral("CLEAR"));
    // CLEAR draws no fill: its look's fill alpha is 0.
    EXPECT_EQ(sequencer->clearButton()->look().fill.alpha(), 0);

    model().toggleSequencerCell(0, 0);
    model().toggleSequencerCell(4, 1);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(model().sequencerRunning);
    EXPECT_EQ(play->text(), QStringLiteral("STOP"));
    EXPECT_EQ(play->look().symbol, QStringLiteral("stop.fill"));
    EXPECT_EQ(play->look().foreground, Color::named(NamedColor::red));
    EXPECT_EQ(play->look().fill, Color::named(NamedColor::red, 0.2));

    const double step = 60.0 / 110.0 / 4.0;
    // Five step durations move the mark from 0 to 5.
    fixture.clock().advance(step * 5);
    EXPECT_EQ(model().sequencerStep, 5);
    QTest::mouseClick(sequencer->clearButton(), Qt::LeftButton);
    EXPECT_EQ(setSteps(), 0);
    EXPECT_TRUE(model().sequencerRunning) << "CLEAR leaves the clock running";
    EXPECT_EQ(model().sequencerStep, 5) << "and the mark where it was";
    EXPECT_EQ(play->text(), QStringLiteral("STOP"));

    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(model().sequencerRunning);
    showsStopped();
    // Three more steps pass with the sequencer stopped, and the mark does not move.
    fixture.clock().advance(step * 3);
    EXPECT_EQ(model().sequencerStep, 5) << "stopped, the mark stays on the next step";
    model().toggleSequencerCell(2, 2);
    QTest::mouseClick(sequencer->clearButton(), Qt::LeftButton);
    EXPECT_EQ(setSteps(), 0);
    EXPECT_FALSE(model().sequencerRunning) << "CLEAR leaves a stopped clock stopped";

    QTest::mouseClick(play, Qt::LeftButton);
    // Play after a stop restarts from step 0, not from the mark at 5.
    EXPECT_EQ(model().sequencerStep, 0) << "starting again plays from step 1";
    // The stop-all key stops it too, and the button shows it.
    model().stopSequencer();
    showsStopped();
}

// --- pictures ---

int padBrightness(const QColor& colour) {
    // Sum of the three channels, from 0 for black to 765 for white.
    return colour.red() + colour.green() + colour.blue();
}

::testing::AssertionResult padColourNear(const QColor& actual, const QColor& expected, int tolerance) {
    // Each channel may differ by up to `tolerance`; alpha is not compared.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << actual.red() << ", " << actual.green() << ", "
                                         << actual.blue() << "), expected about (" << expected.red() << ", "
                                         << expected.green() << ", " << expected.blue() << ")";
}

class PadsAndSequencerPictures : public PadsAndSequencer {
  protected:
    // The deck as drawn now, saved under `name`.
    QImage render(const QString& name) {
        // Pending repaints are processed first, so the grab shows the state the test just set.
        QCoreApplication::processEvents();
        QImage image = fixture.deck->grab().toImage();
        image.save(test::screenshotPath(name));
        return image;
    }
    // A point of `widget` in the deck's picture.
    QPoint inDeck(const QWidget* widget, QPointF point) const {
        // The grab is in device pixels, so the widget point mapped into the deck is scaled by the
        // device pixel ratio: at a ratio of 2, deck point (10, 5) is image pixel (20, 10).
        return widget->mapTo(fixture.deck.get(), point.toPoint()) * fixture.deck->devicePixelRatio();
    }
    // A point inside pad `index`, clear of its texts.
    QPoint inPad(int index) {
        const QRectF frame = grid().padRect(index);
        // 14 pixels in from the pad's left edge, at its vertical centre.
        return inDeck(&grid(), QPointF(frame.left() + 14.0, frame.center().y()));
    }
    QColor stepColour(const QImage& image, int row, int column) {
        return image.pixelColor(inDeck(&steps(), steps().stepRect(row, column).center()));
    }
    // A corner of the step number's frame, clear of the digits.
    QColor numberBackground(const QImage& image, int column) {
        const QRectF frame = steps().numberRect(column);
        return image.pixelColor(inDeck(&steps(), QPointF(frame.left() + 2.0, frame.center().y())));
    }
};

TEST_F(PadsAndSequencerPictures, ALitPadStandsOutUntilItsLightGoesOut) {
    const QImage idle = render(QStringLiteral("pads-idle.png"));
    clickPad(0);
    const QImage lit = render(QStringLiteral("pads-lit.png"));
    // Lit: red at 60 % over the dark glass; unlit: red at 15 %.
    const QColor kick = lit.pixelColor(inPad(0));
    // Lit, pad 0 must be strongly red: its red above 150 and at least 90 over its green.
    EXPECT_GT(kick.red(), 150);
    EXPECT_GT(kick.red(), kick.green() + 90);
    const QColor before = idle.pixelColor(inPad(0));
    EXPECT_LT(before.red(), 90);
    EXPECT_GT(before.red(), before.blue() + 10) << "an unlit pad still shows its colour";
    // The neighbour stays unlit, and the lit pad's glow spills into the gap beside it.
    EXPECT_TRUE(padColourNear(lit.pixelColor(inPad(1)), idle.pixelColor(inPad(1)), 3));
    const QRectF frame = grid().padRect(0);
    const QPoint gap = inDeck(&grid(), QPointF(frame.right() + 3.0, frame.center().y()));
    // Three pixels right of pad 0 lies the gap, which must be more than 20 redder than when idle.
    EXPECT_GT(lit.pixelColor(gap).red(), idle.pixelColor(gap).red() + 20);

    // 0.1 s after the click the light is out, and the pad's pixel must equal the idle picture's
    // exactly.
    fixture.clock().advance(0.1);
    const QImage after = render(QStringLiteral("pads-after-light.png"));
    EXPECT_EQ(after.pixelColor(inPad(0)), before);
}

TEST_F(PadsAndSequencerPictures, SetStepsShowTheirRowColoursAndTheMarkMoves) {
    // A diagonal of set steps, one per row, with the clock running.
    for (int row = 0; row < 8; ++row) {
        // Row r gets column 2r, so row 7 uses column 14 and every row has an unset neighbour at 2r
        // + 1.
        model().toggleSequencerCell(row, row * 2);
    }
    const QImage blank = render(QStringLiteral("sequencer-idle.png"));
    model().toggleSequencer();
    // Three step durations bring the mark to step 3.
    fixture.clock().advance(60.0 / 110.0 / 4.0 * 3);
    ASSERT_EQ(model().sequencerStep, 3);
    const QImage running = render(QStringLiteral("sequencer-running.png"));
    for (int row = 0; row < 8; ++row) {
        EXPECT_TRUE(padColourNear(stepColour(running, row, row * 2), VorlixDeckView::padColor(row), 2))
            << "row " << row;
        // The unset step beside it: white at 5 % over the dark glass.
        EXPECT_LT(padBrightness(stepColour(running, row, row * 2 + 1)), 150) << "row " << row;
    }
    // Bass (row 4) is cyan and glows into the gap beside its step.
    const QRectF bass = steps().stepRect(4, 8);
    // Two pixels left of the Bass step at (4, 8), in the gap before it.
    const QColor glow = running.pixelColor(inDeck(&steps(), QPointF(bass.left() - 2.0, bass.center().y())));
    EXPECT_GT(glow.blue(), glow.red() + 20);

    // The mark: the number of the next step on cyan at 20 %; the others without it.
    const QColor marked = numberBackground(running, 3);
    EXPECT_GT(marked.blue(), marked.red() + 25);
    // Before the sequencer ran, number 3 looked like an unmarked number, here number 4 in the
    // running picture.
    EXPECT_TRUE(padColourNear(numberBackground(blank, 3), numberBackground(running, 4), 3));
    // Only the current step's number carries the mark: number 0 matches unmarked number 4.
    EXPECT_TRUE(padColourNear(numberBackground(running, 0), numberBackground(running, 4), 3));

    fixture.clock().advance(60.0 / 110.0 / 4.0);
    const QImage moved = render(QStringLiteral("sequencer-mark-moved.png"));
    // One more step moves the mark to number 4, coloured as number 3 was, and number 3 looks
    // unmarked again.
    EXPECT_TRUE(padColourNear(numberBackground(moved, 4), marked, 2));
    EXPECT_TRUE(padColourNear(numberBackground(moved, 3), numberBackground(running, 5), 3));

    model().clearSequencer();
    const QImage cleared = render(QStringLiteral("sequencer-cleared.png"));
    for (int row = 0; row < 8; ++row) {
        // Once cleared, each former step matches its never-set neighbour within 4 per channel.
        EXPECT_TRUE(
            padColourNear(stepColour(cleared, row, row * 2), stepColour(cleared, row, row * 2 + 1), 4))
            << "row " << row;
    }
}

} // namespace
} // namespace vorlix
