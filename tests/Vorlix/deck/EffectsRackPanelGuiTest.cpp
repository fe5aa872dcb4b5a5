/*
 * Exercises the effects rack panel inside a shown deck on a German locale: every knob's title,
 * readout, ring fraction, colour, bounds and place in the grid, readouts that follow the view
 * model without writing back, clicks and drags that write it, the delay before a drag reaches the
 * reverb unit, the reset button, the tuning-pulse glow and rendered pictures of the rings. Each
 * test gets a fresh `EffectsRack`, drives the panel through `model()` and mouse events on a knob's
 * `TintedSlider`, and moves time only through the fixture's clock.
 */
#include "Vorlix/deck/DeckFixture.h"

#include "Vorlix/deck/EffectsRackPanel.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/EffectKnob.h"
#include "Vorlix/kit/FXControl.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/kit/TuningPulseHighlight.h"
#include "Vorlix/model/DeskNodes.h"
#include "audio/nodes/Units.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vorlix {
namespace {

using test::DeckFixture;
using Target = VorlixViewModel::TuningPulseTarget;

// Indices into `rack->knob()` in the rack's order, matching `startStates`; `metro` is last, so
// `index < metro` covers every knob but METRO.
enum Knob {
    reverb,
    delay,
    filter,
    distort,
    pitch,
    speed,
    delayTime,
    delayFeedback,
    lift,
    bass,
    mid,
    treble,
    metro
};

// One knob's expected title, readout text, ring fraction and accent colour as the desk starts.
struct StartState {
    const char* title;
    const char* readout;
    double fraction;
    NamedColor colour;
};

// Every knob as the desk starts, in the rack's order.
const StartState startStates[EffectsRackPanel::knobCount] = {
    {"REVERB", "0%", 0.0, NamedColor::blue},
    {"DELAY", "0%", 0.0, NamedColor::green},
    {"FILTER", "100%", 1.0, NamedColor::purple},
    {"DISTORT", "0%", 0.0, NamedColor::red},
    {"PITCH", "0st", 0.5, NamedColor::yellow},
    {"SPEED", "1.00x", 1.0 / 3.0, NamedColor::cyan},
    {"DLY TIME", "0.30s", 0.25 / 1.2, NamedColor::mint},
    {"DLY FB", "40%", 0.4, NamedColor::teal},
    {"AIR / LIFT", "0.0 dB", 0.5, NamedColor::orange},
    {"BASS", "0 dB", 0.5, NamedColor::brown},
    {"MID / CUT", "0 dB", 0.5, NamedColor::mint},
    {"TREBLE", "0 dB", 0.5, NamedColor::indigo},
    {"METRO", "65%", 0.65, NamedColor::gray},
};

// The deck on a German desktop (a comma would be its decimal mark), shown, its rack at hand.
class EffectsRack : public ::testing::Test {
  protected:
    // Shown first so the rack is laid out before geometry and pictures are read; the rack is the
    // content of the deck's effects rack section.
    EffectsRack() {
        fixture.show();
        rack = static_cast<EffectsRackPanel*>(fixture.deck->effectsRackSection()->content());
    }
    VorlixViewModel& model() { return fixture.model(); }
    // The enum converts to the int index `EffectsRackPanel::knob` takes.
    EffectKnob* knob(Knob which) const { return rack->knob(which); }

    // A press at `fraction` of a knob's slider, as the user's click there.
    static void pressAt(EffectKnob* knob, double fraction) {
        // Clicks the slider, not the knob, so the value goes through the same path as a user's
        // press.
        TintedSlider* slider = knob->slider();
        QTest::mouseClick(slider, Qt::LeftButton, {}, sliderPoint(slider, fraction));
    }
    // Maps `fraction` to the handle's centre: 0 gives knobDiameter / 2 from the left edge, 1 gives
    // width minus knobDiameter / 2, always at half the slider's height.
    static QPoint sliderPoint(TintedSlider* slider, double fraction) {
        return {static_cast<int>(std::lround(TintedSlider::knobDiameter / 2.0 +
                                             fraction * (slider->width() - TintedSlider::knobDiameter))),
                slider->height() / 2};
    }

    // Declared before `fixture`, so the locale is set before the deck is built and is still set
    // while the deck is destroyed, in reverse order.
    test::ScopedGermanLocale german;
    DeckFixture fixture;
    // Owned by the deck's widget tree; valid only as long as `fixture` is.
    EffectsRackPanel* rack = nullptr;
};

TEST_F(EffectsRack, StartsWithEveryKnobAtItsStartValue) {
    for (int index = 0; index < EffectsRackPanel::knobCount; ++index) {
        const StartState& start = startStates[index];
        EffectKnob* shown = rack->knob(index);
        EXPECT_EQ(shown->title(), QString::fromLatin1(start.title));
        EXPECT_EQ(shown->readout(), QString::fromLatin1(start.readout)) << start.title;
        EXPECT_NEAR(shown->ringFraction(), start.fraction, 1e-12) << start.title;
        // Each knob's colour is compared with the named colour from `startStates`, so two knobs
        // may share one (DLY TIME and MID / CUT are both mint).
        EXPECT_EQ(shown->color(), Color::named(start.colour)) << start.title;
    }
    EXPECT_EQ(knob(speed)->lowerBound(), 0.5);
    EXPECT_EQ(knob(speed)->upperBound(), 2.0);
    // With bounds 0.05 and 1.25 the 0.30 s start lies at (0.30 - 0.05) / 1.2 of the ring, as
    // `startStates` says; SPEED's 1.00x lies at (1.0 - 0.5) / 1.5 = 1/3.
    EXPECT_EQ(knob(delayTime)->lowerBound(), 0.05);
    EXPECT_EQ(knob(delayTime)->upperBound(), 1.25);
    EXPECT_EQ(knob(lift)->lowerBound(), -6.0);
    EXPECT_EQ(knob(treble)->upperBound(), 12.0);
    // Rows of four, METRO alone at the left of the last.
    for (int index = 1; index < EffectsRackPanel::knobCount; ++index) {
        const QRect previous = rack->knob(index - 1)->geometry();
        const QRect current = rack->knob(index)->geometry();
        if (index % EffectsRackPanel::columns == 0) {
            EXPECT_GT(current.top(), previous.bottom()) << index;
            EXPECT_EQ(current.center().x(), rack->knob(0)->geometry().center().x()) << index;
        } else {
            EXPECT_EQ(current.top(), previous.top()) << index;
            EXPECT_GT(current.left(), previous.right()) << index;
        }
    }
}

TEST_F(EffectsRack, ReadoutsShowTheModelsValuesAsTheyStand) {
    const struct {
        Knob knob;
        Published<double> VorlixViewModel::*value;
        double set;
        const char* readout;
    } cases[] = {
        {pitch, &VorlixViewModel::pitchShift, 0.99, "23st"},
        {pitch, &VorlixViewModel::pitchShift, -0.51, "-12st"},
        {pitch, &VorlixViewModel::pitchShift, -1.0, "-24st"},
        {pitch, &VorlixViewModel::pitchShift, 1.0, "24st"},
        {pitch, &VorlixViewModel::pitchShift, -0.01, "0st"},
        {speed, &VorlixViewModel::importRate, 2.0, "2.00x"},
        {speed, &VorlixViewModel::importRate, 0.755, "0.76x"},
        {delayTime, &VorlixViewModel::delayTime, 1.25, "1.25s"},
        {delayTime, &VorlixViewModel::delayTime, 0.05, "0.05s"},
        {lift, &VorlixViewModel::masterToneLiftDB, -6.0, "-6.0 dB"},
        {lift, &VorlixViewModel::masterToneLiftDB, -0.04, "-0.0 dB"},
        {lift, &VorlixViewModel::masterToneLiftDB, 2.35, "2.4 dB"},
        {bass, &VorlixViewModel::lowShelfGain, -0.4, "-0 dB"},
        {bass, &VorlixViewModel::lowShelfGain, 11.6, "12 dB"},
        {mid, &VorlixViewModel::midPresenceDB, -12.0, "-12 dB"},
        {treble, &VorlixViewModel::highShelfGain, 12.0, "12 dB"},
        {reverb, &VorlixViewModel::reverbMix, 0.999, "99%"},
        {filter, &VorlixViewModel::filterCutoff, 0.659, "65%"},
        {delayFeedback, &VorlixViewModel::delayFeedback, 0.29, "28%"},
        {metro, &VorlixViewModel::deckBBlend, 0.333, "33%"},
    };
    for (const auto& testCase : cases) {
        // Writes the model through a pointer to its `Published<double>` member, as the desk's own
        // code would, not through the knob.
        model().*testCase.value = testCase.set;
        EffectKnob* shown = knob(testCase.knob);
        EXPECT_EQ(shown->readout(), QString::fromLatin1(testCase.readout)) << testCase.set;
        // Shown exactly, never snapped to the slider's grid nor written back.
        EXPECT_EQ(shown->slider()->value(), testCase.set);
        EXPECT_EQ((model().*testCase.value).get(), testCase.set);
        // The ring fraction is linear between the knob's bounds: speed 0.755 gives (0.755 - 0.5) /
        // 1.5 = 0.17.
        EXPECT_NEAR(shown->ringFraction(),
                    (testCase.set - shown->lowerBound()) / (shown->upperBound() - shown->lowerBound()),
                    1e-12);
    }
}

// NaN, both infinities and a huge finite value must still give a non-empty readout, a ring
// fraction within 0 to 1 and a panel that can be painted.
TEST_F(EffectsRack, ValuesThatAreNotNumbersStillGiveTexts) {
    const double strange[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1e300};
    for (const double value : strange) {
        model().pitchShift = value;
        model().reverbMix = value;
        model().lowShelfGain = value;
        model().importRate = value;
        for (const Knob which : {pitch, reverb, bass, speed}) {
            EXPECT_FALSE(knob(which)->readout().isEmpty()) << value;
            EXPECT_GE(knob(which)->ringFraction(), 0.0);
            EXPECT_LE(knob(which)->ringFraction(), 1.0);
        }
        EXPECT_TRUE(knob(pitch)->readout().endsWith(QStringLiteral("st")));
        EXPECT_FALSE(rack->grab().isNull());
    }
    // The static formatter is checked on its own as well as through the knob.
    EXPECT_FALSE(EffectsRackPanel::pitchReadout(std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

// Clicking at either end of a slider must write exactly that knob's model value: its lower bound
// at 0 and `atEnd` at 1 (LIFT runs from -6 to 6 dB).
TEST_F(EffectsRack, EachKnobWritesItsOwnValueOnEveryMove) {
    const struct {
        Knob knob;
        Published<double> VorlixViewModel::*value;
        double atEnd;
    } cases[] = {
        {reverb, &VorlixViewModel::reverbMix, 1.0},
        {delay, &VorlixViewModel::delayMix, 1.0},
        {filter, &VorlixViewModel::filterCutoff, 1.0},
        {distort, &VorlixViewModel::distortionMix, 1.0},
        {pitch, &VorlixViewModel::pitchShift, 1.0},
        {speed, &VorlixViewModel::importRate, 2.0},
        {delayTime, &VorlixViewModel::delayTime, 1.25},
        {delayFeedback, &VorlixViewModel::delayFeedback, 1.0},
        {lift, &VorlixViewModel::masterToneLiftDB, 6.0},
        {bass, &VorlixViewModel::lowShelfGain, 12.0},
        {mid, &VorlixViewModel::midPresenceDB, 12.0},
        {treble, &VorlixViewModel::highShelfGain, 12.0},
        {metro, &VorlixViewModel::deckBBlend, 1.0},
    };
    for (const auto& testCase : cases) {
        EffectKnob* moved = knob(testCase.knob);
        pressAt(moved, 0.0);
        EXPECT_EQ((model().*testCase.value).get(), moved->lowerBound()) << moved->title().toStdString();
        EXPECT_EQ(moved->ringFraction(), 0.0);
        pressAt(moved, 1.0);
        EXPECT_DOUBLE_EQ((model().*testCase.value).get(), testCase.atEnd) << moved->title().toStdString();
        EXPECT_EQ(moved->ringFraction(), 1.0);
    }
    // Pressing one knob moved no other: each holds its own end.
    EXPECT_EQ(model().importRate, 2.0);
    EXPECT_EQ(model().pitchShift, 1.0);
    EXPECT_EQ(model().deckBBlend, 1.0);
}

// The press at 0.2 and four moves 20 ms apart must each update the model and readout at once,
// within one pixel's step (0.011), while the reverb unit keeps 0 until the drag ends.
TEST_F(EffectsRack, ADragShowsEveryMoveAndTheSoundTakesTheLastOne48msLater) {
    const DeskNodes& nodes = model().audioNodes();
    TintedSlider* slider = knob(reverb)->slider();
    QTest::mousePress(slider, Qt::LeftButton, {}, sliderPoint(slider, 0.2));
    const double fractions[] = {0.3, 0.45, 0.6, 0.75};
    for (const double fraction : fractions) {
        fixture.clock().advance(0.02);
        QTest::mouseMove(slider, sliderPoint(slider, fraction));
        EXPECT_NEAR(model().reverbMix, fraction, 0.011);
        EXPECT_EQ(knob(reverb)->readout(), FXControl::percentReadout(model().reverbMix));
        EXPECT_EQ(nodes.reverb->unit().wetDryMix(), 0.0f) << "the sound waits while the drag goes on";
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, sliderPoint(slider, 0.75));
    const double last = model().reverbMix;
    // The release comes at the clock time of the last move; 47 ms later the unit still has 0 and
    // 49 ms later it has the last value, the unit taking percent (0.75 becomes 75).
    fixture.clock().advance(0.047);
    EXPECT_EQ(nodes.reverb->unit().wetDryMix(), 0.0f);
    fixture.clock().advance(0.002);
    EXPECT_NEAR(nodes.reverb->unit().wetDryMix(), last * 100.0, 1e-3);
}

// Every knob is first clicked to 0.8, a point unlike each start value (FILTER starts at 1.0, METRO
// at 0.65), so a reset that did nothing would show in the readouts.
TEST_F(EffectsRack, ResetFxBringsBackEveryKnobButMetro) {
    // On the track clear of every knob's starting place (a press on a knob holds it).
    for (int index = 0; index < EffectsRackPanel::knobCount; ++index) {
        pressAt(rack->knob(index), 0.8);
    }
    const double metroLevel = model().deckBBlend;
    EXPECT_NEAR(metroLevel, 0.8, 0.012);
    for (int index = 0; index < EffectsRackPanel::knobCount; ++index) {
        EXPECT_NE(rack->knob(index)->readout(), QString::fromLatin1(startStates[index].readout)) << index;
    }
    QTest::mouseClick(rack->resetButton(), Qt::LeftButton);
    // Stops before `metro`: the reset leaves METRO's level and readout as they were, as checked
    // after the loop.
    for (int index = 0; index < metro; ++index) {
        EXPECT_EQ(rack->knob(index)->readout(), QString::fromLatin1(startStates[index].readout)) << index;
        EXPECT_NEAR(rack->knob(index)->ringFraction(), startStates[index].fraction, 1e-12) << index;
    }
    EXPECT_EQ(model().deckBBlend, metroLevel);
    EXPECT_EQ(knob(metro)->readout(), FXControl::percentReadout(metroLevel));
    EXPECT_EQ(model().importRate, 1.0);
    EXPECT_EQ(model().delayTime, 0.3);
}

// The highlight is a child of the control grid, which holds every knob but not the reset button,
// so a glow can never reach the header.
TEST_F(EffectsRack, OnlyTheMakeUpGainsNudgeLightsTheGridAndNeverTheHeader) {
    auto* highlight = rack->controlGrid()->findChild<TuningPulseHighlightModifier*>();
    ASSERT_NE(highlight, nullptr);
    EXPECT_FALSE(rack->controlGrid()->isAncestorOf(rack->resetButton()));
    for (int index = 0; index < EffectsRackPanel::knobCount; ++index) {
        EXPECT_TRUE(rack->controlGrid()->isAncestorOf(rack->knob(index)));
    }
    // Each pass bumps the generation to fire a pulse; only `postFX` must light the grid, and any
    // glow must be gone 0.33 s later.
    for (const Target target : {Target::master, Target::bpm, Target::importLevel, Target::postFX}) {
        model().tuningPulseTarget = target;
        model().tuningPulseDirection = -1;
        model().tuningPulseGeneration += 1u;
        EXPECT_EQ(highlight->isGlowing(), target == Target::postFX);
        fixture.clock().advance(0.33);
        EXPECT_FALSE(highlight->isGlowing());
    }
}

// The colour of a knob's ring at `along` of its way round, clockwise from 12 o'clock, in
// `image` of the deck.
QColor ringPixel(const QImage& image, const QWidget* deck, const EffectKnob* shown, double along,
                 double radius = EffectKnob::ringDiameter / 2.0) {
    // The ring's centre in the deck's coordinates: the ring frame's centre in the knob plus the
    // knob's offset within the deck.
    const QPointF centre = shown->ringFrame().center() + QPointF(shown->mapTo(deck, QPoint(0, 0)));
    const double angle = along * 2.0 * std::numbers::pi;
    // Clockwise from 12 o'clock with y growing downward: along 0.25 gives angle pi / 2, the point
    // (cx + radius, cy) at 3 o'clock.
    const QPointF point(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle));
    // The image is in device pixels, so the logical point is scaled by its ratio first.
    return image.pixelColor((point * image.devicePixelRatio()).toPoint());
}

// Sum of per-channel differences, from 0 for equal colours to 765 for black against white.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Every knob's ring in the picture: the accent colour half-way along its arc, not the
// accent colour half-way along the rest, where the faint background ring shows.
void expectRings(const QImage& image, const QWidget* deck, const EffectsRackPanel* rack) {
    // Knobs lit by less than 0.05 have no arc to sample; those at 0.9 or more have no unlit rest
    // to sample.
    for (int index = 0; index < EffectsRackPanel::knobCount; ++index) {
        const EffectKnob* shown = rack->knob(index);
        const double fraction = shown->ringFraction();
        const std::string title = shown->title().toStdString();
        if (fraction > 0.05) {
            EXPECT_LE(distance(ringPixel(image, deck, shown, fraction / 2.0), shown->color()), 12)
                << title << " lit at " << fraction / 2.0;
        }
        if (fraction < 0.9) {
            // Middle of the unlit rest: fraction 0.5 samples 0.75 of the way round, at 9 o'clock.
            const QColor rest = ringPixel(image, deck, shown, (1.0 + fraction) / 2.0);
            EXPECT_GT(distance(rest, shown->color()), 120) << title << " dark at " << (1.0 + fraction) / 2.0;
            // Sampled off the ring at the same angle, so a rest brighter than this shows the faint
            // background ring is drawn.
            const QColor beside = ringPixel(image, deck, shown, (1.0 + fraction) / 2.0, 43.0);
            EXPECT_GT(rest.red() + rest.green() + rest.blue(),
                      beside.red() + beside.green() + beside.blue() + 30)
                << title << ": the faint background ring";
        }
    }
}

// Scrolls the rack fully into view, then each picture saves just the rack's rectangle, scaled to
// device pixels, and returns the whole deck image, whose coordinates `expectRings` uses.
TEST_F(EffectsRack, PicturesAtStartAndAfterChanges) {
    fixture.deck->sectionColumn()->ensureWidgetVisible(fixture.deck->effectsRackSection(), 0, 0);
    QCoreApplication::processEvents();
    const QRect section(fixture.deck->effectsRackSection()->mapTo(fixture.deck.get(), QPoint(0, 0)),
                        fixture.deck->effectsRackSection()->size());
    const auto picture = [&](const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = fixture.deck->grab().toImage();
        image
            .copy(QRect(section.topLeft() * image.devicePixelRatio(),
                        section.size() * image.devicePixelRatio()))
            .save(test::screenshotPath(name));
        return image;
    };
    ASSERT_TRUE(fixture.deck->rect().contains(section)) << "the whole rack is in view";

    expectRings(picture(QStringLiteral("rack-start.png")), fixture.deck.get(), rack);

    // Includes ends 0 and 1, so some knobs skip the lit check and some the unlit check in
    // `expectRings`.
    const double moves[EffectsRackPanel::knobCount] = {0.75, 0.3, 0.0, 0.5, 0.25, 1.0, 0.6,
                                                       0.1,  0.8, 1.0, 0.0, 0.35, 0.0};
    for (int index = 0; index < EffectsRackPanel::knobCount; ++index) {
        pressAt(rack->knob(index), moves[index]);
        EXPECT_NEAR(rack->knob(index)->ringFraction(), moves[index], 0.012) << index;
    }
    expectRings(picture(QStringLiteral("rack-changed.png")), fixture.deck.get(), rack);
}

} // namespace
} // namespace vorlix
