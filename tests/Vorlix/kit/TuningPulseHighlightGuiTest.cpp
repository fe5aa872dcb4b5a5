/*
 * Drives a control wrapped by vorlixTuningPulse through its view model and the fixture's clock,
 * checking when its TuningPulseHighlightModifier glows, which colour and direction it shows, and
 * what it paints. A pulse is the model's target, direction and a bumped generation, set in that
 * order. Only a generation change with a matching target lights a control, and the glow runs out
 * as the model clock advances rather than with wall time. The last test grabs a real window and
 * counts pixels in the badge corner before, during and after a glow.
 */
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/TuningPulseHighlight.h"

#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Target = VorlixViewModel::TuningPulseTarget;

// What the keyboard dispatch does for a nudge: target, then direction, then a new generation.
void pulse(VorlixViewModel& model, std::optional<Target> target, int direction = 1) {
    // Target and direction must already hold the new values when the generation changes, because
    // the generation bump is what a highlight treats as the pulse.
    model.tuningPulseTarget = target;
    model.tuningPulseDirection = direction;
    model.tuningPulseGeneration += 1u;
}

// Owns a model fixture and one wrapped control. The highlight is looked up as a child of the
// returned widget, and the destructor deletes the control with it.
struct HighlightFixture {
    explicit HighlightFixture(Target target) {
        control = vorlixTuningPulse(new QWidget, target, *desk.model);
        highlight = control->findChild<TuningPulseHighlightModifier*>();
    }
    ~HighlightFixture() { delete control; }

    // Moves the model's clock to `seconds` after the fixture was made.
    void at(double seconds) { desk.clock->advance(start + seconds - desk.clock->mediaTime()); }

    test::ModelFixture desk;
    // Declared after desk, so by member order it reads the fixture clock once that exists. at()
    // measures every time from this value.
    double start = desk.clock->mediaTime();
    QWidget* control = nullptr;
    TuningPulseHighlightModifier* highlight = nullptr;
};

// The glow is still on at 0.319 s of model time and off at 0.321 s, so it lasts about 0.32 s.
TEST(TuningPulseHighlight, GlowsForAThirdOfASecondAfterAMatchingPulse) {
    HighlightFixture fixture(Target::master);
    ASSERT_NE(fixture.highlight, nullptr);
    EXPECT_FALSE(fixture.highlight->isGlowing());
    pulse(*fixture.desk.model, Target::master);
    EXPECT_TRUE(fixture.highlight->isGlowing());
    fixture.at(0.319);
    EXPECT_TRUE(fixture.highlight->isGlowing());
    fixture.at(0.321);
    EXPECT_FALSE(fixture.highlight->isGlowing());
}

// Each pulse's reset fires at its own time plus the glow length, and a later pulse does not push
// it back. With pulses at 0 and 0.1 the glow is gone at 0.33, although the second pulse alone
// would last to 0.42. With pulses at 0, 0.2 and 0.4, the reset from 0 ends the glow at 0.32, and
// the 0.4 pulse lights it until the 0.2 pulse's reset at 0.52.
TEST(TuningPulseHighlight, EveryMatchingPulseSchedulesItsOwnReset) {
    const struct {
        const char* name;
        std::vector<double> pulses;
        std::vector<std::pair<double, bool>> expected;
    } cases[] = {
        {"0.1 s apart: the first reset ends the glow",
         {0.0, 0.1},
         {{0.05, true}, {0.15, true}, {0.31, true}, {0.33, false}, {0.41, false}, {0.43, false}}},
        {"0, 0.2 and 0.4 s: the third glow lasts 0.12 s",
         {0.0, 0.2, 0.4},
         {{0.1, true},
          {0.33, false},
          {0.39, false},
          {0.41, true},
          {0.51, true},
          {0.53, false},
          {0.8, false}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HighlightFixture fixture(Target::bpm);
        // Pulses (kind 0) and checks (1 for off, 2 for on) share one timeline, so the clock only
        // moves forward.
        std::vector<std::pair<double, int>> events;
        for (double time : testCase.pulses) {
            events.emplace_back(time, 0);
        }
        for (const auto& [time, glowing] : testCase.expected) {
            events.emplace_back(time, glowing ? 2 : 1);
        }
        // Pairs sort by time and then by kind, so a pulse comes before any check at the same
        // instant.
        std::sort(events.begin(), events.end());
        for (const auto& [time, kind] : events) {
            fixture.at(time);
            if (kind == 0) {
                pulse(*fixture.desk.model, Target::bpm);
            } else {
                EXPECT_EQ(fixture.highlight->isGlowing(), kind == 2) << "at " << time;
            }
        }
    }
}

// Only a generation bump whose target equals the control's own counts. A pulse for another target,
// or one with no target, leaves the control dark.
TEST(TuningPulseHighlight, OtherTargetsAndEmptyPulsesLeaveTheControlAlone) {
    HighlightFixture fixture(Target::master);
    pulse(*fixture.desk.model, Target::bpm);
    EXPECT_FALSE(fixture.highlight->isGlowing());
    pulse(*fixture.desk.model, std::nullopt);
    EXPECT_FALSE(fixture.highlight->isGlowing());
    // A change of another keyboard value (no new generation) is no pulse either.
    fixture.desk.model->tuningPulseTarget = Target::master;
    fixture.desk.model->youtubeFocusTick += 1;
    EXPECT_FALSE(fixture.highlight->isGlowing());
}

// The first pulse happens before either control exists, and neither control lights from it. The
// second pulse lights both, and its negative direction shows as a downward badge in orange.
TEST(TuningPulseHighlight, ControlsOfOneTargetGlowTogetherAndLateOnesWaitForTheNextPulse) {
    test::ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    pulse(model, Target::importLevel);
    std::unique_ptr<QWidget> mixerBlock(vorlixTuningPulse(new QWidget, Target::importLevel, model));
    std::unique_ptr<QWidget> importRow(vorlixTuningPulse(new QWidget, Target::importLevel, model));
    auto* first = mixerBlock->findChild<TuningPulseHighlightModifier*>();
    auto* second = importRow->findChild<TuningPulseHighlightModifier*>();
    EXPECT_FALSE(first->isGlowing()) << "a pulse from before the control was made";
    pulse(model, Target::importLevel, -1);
    EXPECT_TRUE(first->isGlowing());
    EXPECT_TRUE(second->isGlowing());
    EXPECT_FALSE(first->pointsUp());
    EXPECT_EQ(first->accentColour(), Color::named(NamedColor::orange));
}

// While a glow is showing, a pulse for another target does not restart it but still sets its
// colour and arrow from the new direction.
TEST(TuningPulseHighlight, TheLatestDirectionColoursAGlowAlreadyShowing) {
    HighlightFixture fixture(Target::master);
    pulse(*fixture.desk.model, Target::master, +1);
    EXPECT_EQ(fixture.highlight->accentColour(), Color::named(NamedColor::cyan));
    pulse(*fixture.desk.model, Target::bpm, -1);
    EXPECT_TRUE(fixture.highlight->isGlowing());
    EXPECT_EQ(fixture.highlight->accentColour(), Color::named(NamedColor::orange));
    EXPECT_FALSE(fixture.highlight->pointsUp());
}

// Paints the control into a black window around a grey block and compares grabbed frames. Before a
// pulse there is no cyan in the badge corner. Once emphasis reaches 1 there are more than 40 cyan
// pixels, and a pixel 5 pixels left of the block turns bluish. After the glow ends and emphasis
// falls to 0, both return to the background.
TEST(TuningPulseHighlight, DrawsTheBadgeAndGlowWhileLitAndNothingAfter) {
    test::ModelFixture desk;
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::black));
    window.resize(320, 160);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* block = new QWidget;
    block->setFixedSize(200, 60);
    block->setAutoFillBackground(true);
    block->setPalette(QPalette(QColor(40, 40, 40)));
    layout->addWidget(vorlixTuningPulse(block, Target::master, *desk.model));
    window.show();
    auto* highlight = block->findChild<TuningPulseHighlightModifier*>();

    // Loose thresholds rather than one exact colour, so antialiased and blended badge pixels still
    // count.
    const auto cyanish = [](const QColor& colour) {
        return colour.blue() > 150 && colour.green() > 120 && colour.red() < 150;
    };
    // The badge's corner of the block: top right, inside the 6-pixel padding and a bit beyond.
    const QRect badgeArea(block->geometry().topRight() + QPoint(-32, -4), QSize(36, 32));
    const auto cyanPixels = [&](const QImage& image) {
        int count = 0;
        for (int y = badgeArea.top(); y <= badgeArea.bottom(); ++y) {
            for (int x = badgeArea.left(); x <= badgeArea.right(); ++x) {
                count += cyanish(image.pixelColor(x, y)) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(cyanPixels(window.grab().toImage()), 0);

    pulse(*desk.model, Target::master, +1);
    // Emphasis animates rather than jumping, so the grab waits until it is within 0.002 of full.
    ASSERT_TRUE(test::waitUntil([&] { return std::fabs(highlight->emphasis() - 1.0) < 0.002; }, 20000));
    QImage lit = window.grab().toImage();
    lit.save(test::screenshotPath(QStringLiteral("tuning-pulse-lit.png")));
    EXPECT_GT(cyanPixels(lit), 40) << "the arrow badge";
    // The swell and the glow reach past the block's own edge.
    const QColor beside = lit.pixelColor(block->geometry().left() - 5, block->geometry().center().y());
    EXPECT_GT(beside.blue(), 20);

    // Moving the model clock past the 0.32 s glow ends it, and the fade must then run down to zero
    // before the frame is grabbed.
    desk.clock->advance(0.33);
    ASSERT_TRUE(test::waitUntil([&] { return std::fabs(highlight->emphasis()) < 0.002; }, 20000));
    const QImage after = window.grab().toImage();
    EXPECT_EQ(cyanPixels(after), 0);
    EXPECT_EQ(after.pixelColor(block->geometry().left() - 5, block->geometry().center().y()),
              QColor(Qt::black));
}

} // namespace
} // namespace vorlix
