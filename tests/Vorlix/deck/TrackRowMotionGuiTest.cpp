// A track row's motions on a hand-moved animation clock: the ease between the idle and the
// active look, the play button's spring, the seek bar's slides and a row that stands still
// once everything has come to rest.
#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ManualAnimationDriver.h"

#include "Vorlix/deck/ImportPanel.h"
#include "Vorlix/deck/TrackPlayButton.h"
#include "Vorlix/deck/TrackRowView.h"
#include "Vorlix/deck/TrackSeekBar.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/TextLabel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlix {
namespace {

QColor named(NamedColor colour, double opacity = 1.0) {
    return Color::named(colour, opacity);
}

// Whether every channel and the opacity of `colour` lie strictly between those of `from` and
// `to` wherever the two differ.
bool strictlyBetween(const QColor& colour, const QColor& from, const QColor& to) {
    const float values[][3] = {{colour.redF(), from.redF(), to.redF()},
                               {colour.greenF(), from.greenF(), to.greenF()},
                               {colour.blueF(), from.blueF(), to.blueF()},
                               {colour.alphaF(), from.alphaF(), to.alphaF()}};
    bool differs = false;
    for (const auto& [value, a, b] : values) {
        if (a == b) {
            continue;
        }
        differs = true;
        if (!(value > std::min(a, b) && value < std::max(a, b))) {
            return false;
        }
    }
    return differs;
}

void sendSeekMouse(QWidget* widget, QEvent::Type type, qreal x) {
    const QPointF local(x, widget->height() / 2.0);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

class TrackRowMotion : public ::testing::Test {
  protected:
    TrackRowMotion() {
        fixture.show();
        tone = files.filePath(QStringLiteral("tone.wav"));
        EXPECT_TRUE(test::writeWav(tone, test::makeTones({220.0}, 0.5f), test::WavSampleFormat::Float32));
        id = test::addLibraryTrack(model(), tone);
        row = static_cast<ImportPanel*>(fixture.deck->importSection()->content())->trackRow(id);
        // From here on animations move only with the hand-moved clock, which never stops,
        // so a motion starts from the moment it is asked for.
        animations =
            std::make_unique<test::ManualAnimationDriver>(test::ManualAnimationDriver::KeepRunning{});
    }
    VorlixViewModel& model() { return fixture.model(); }
    void clickPlay() { QTest::mouseClick(row->playButton(), Qt::LeftButton); }
    // Starts the track from its row's button and lets the row come to rest.
    void playAndSettle() {
        clickPlay();
        ASSERT_TRUE(test::waitUntil([&] { return model().playingTrackIds->contains(id); }));
        settle();
    }
    void settle() { animations->advanceBy(1000); }
    void setPosition(double seconds) {
        model().trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions[id] = seconds; });
    }

    test::DeckFixture fixture;
    QTemporaryDir files;
    QString tone;
    QUuid id;
    QPointer<TrackRowView> row;
    std::unique_ptr<test::ManualAnimationDriver> animations;
};

TEST_F(TrackRowMotion, TheRowEasesIntoItsPlayingLookAndBackOverAFifthOfASecond) {
    ASSERT_NE(row, nullptr);
    const GlowEffect* volume = row->volumeGroupPresentation();
    clickPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model().playingTrackIds->contains(id); }));
    // The change starts from the idle look, with the volume group in place but not yet seen.
    EXPECT_EQ(row->activeness(), 0.0);
    EXPECT_EQ(row->nameLabel()->colour(), named(NamedColor::white));
    EXPECT_TRUE(row->volumeGroup()->isVisible());
    EXPECT_EQ(volume->opacity(), 0.0);

    // Half-way along an ease-in-out is half-way between the two looks.
    animations->advanceBy(100);
    EXPECT_NEAR(row->activeness(), 0.5, 0.1);
    EXPECT_TRUE(
        strictlyBetween(row->nameLabel()->colour(), named(NamedColor::white), named(NamedColor::cyan)));
    EXPECT_TRUE(
        strictlyBetween(row->positionLabel()->colour(), named(NamedColor::gray), named(NamedColor::cyan)));
    EXPECT_TRUE(
        strictlyBetween(row->fillColour(), named(NamedColor::white, 0.03), named(NamedColor::cyan, 0.08)));
    EXPECT_GT(row->seekBar()->opacity(), 0.45);
    EXPECT_LT(row->seekBar()->opacity(), 0.85);
    EXPECT_NEAR(row->playButton()->blend(), 0.5, 0.1);
    EXPECT_TRUE(strictlyBetween(row->playButton()->discColour(), named(NamedColor::green, 0.2),
                                named(NamedColor::red, 0.2)));
    // The volume group comes in growing and fading together.
    EXPECT_NEAR(volume->opacity(), 0.5, 0.1);
    EXPECT_EQ(volume->scale(), volume->opacity());

    // At the end of the fifth of a second the playing look stands exactly.
    animations->advanceBy(100);
    EXPECT_EQ(row->activeness(), 1.0);
    EXPECT_EQ(row->nameLabel()->colour(), named(NamedColor::cyan));
    EXPECT_EQ(row->positionLabel()->colour(), named(NamedColor::cyan));
    EXPECT_EQ(row->fillColour(), named(NamedColor::cyan, 0.08));
    EXPECT_EQ(row->borderColour(), named(NamedColor::cyan, 0.3));
    EXPECT_EQ(row->seekBar()->opacity(), 1.0);
    EXPECT_EQ(row->playButton()->blend(), 1.0);
    EXPECT_EQ(row->playButton()->discColour(), named(NamedColor::red, 0.2));
    EXPECT_EQ(row->playButton()->symbolScale(), 1.0);
    EXPECT_EQ(volume->opacity(), 1.0);
    EXPECT_EQ(volume->scale(), 1.0);

    // Stopping everything eases back; the volume group only fades as it goes, then leaves.
    model().stopAllTracks();
    animations->advanceBy(100);
    EXPECT_NEAR(row->activeness(), 0.5, 0.1);
    EXPECT_TRUE(row->volumeGroup()->isVisible());
    EXPECT_NEAR(volume->opacity(), 0.5, 0.1);
    EXPECT_EQ(volume->scale(), 1.0);
    animations->advanceBy(100);
    EXPECT_EQ(row->activeness(), 0.0);
    EXPECT_FALSE(row->volumeGroup()->isVisible());
    EXPECT_EQ(row->nameLabel()->colour(), named(NamedColor::white));
    EXPECT_EQ(row->positionLabel()->colour(), named(NamedColor::gray));
    EXPECT_EQ(row->fillColour(), named(NamedColor::white, 0.03));
    EXPECT_EQ(row->borderColour().alpha(), 0);
    EXPECT_EQ(row->seekBar()->opacity(), 0.3);
    EXPECT_EQ(row->playButton()->symbolScale(), TrackPlayButton::playSymbolScale);
}

TEST_F(TrackRowMotion, PlayAndPauseFromTheButtonSpringWhileOtherChangesComeAtOnce) {
    playAndSettle();
    ASSERT_EQ(row->playButton()->blend(), 1.0);
    clickPlay();
    ASSERT_TRUE(model().pausedTrackIds->contains(id));
    // The row stays active, so nothing eases: only the button moves, along the spring, which
    // swings past the play look before it rests there.
    double lowest = 1.0;
    const int settling = static_cast<int>(std::ceil(TrackPlayButton::spring.settlingSeconds() * 1000.0));
    for (int elapsed = 0; elapsed < settling; elapsed += 16) {
        animations->advanceBy(16);
        EXPECT_EQ(row->activeness(), 1.0);
        lowest = std::min(lowest, row->playButton()->blend());
    }
    EXPECT_LT(lowest, -0.02) << "an ease would never pass its end";
    EXPECT_GT(lowest, -0.1);
    animations->advanceBy(50);
    EXPECT_FALSE(row->playButton()->isMoving());
    EXPECT_EQ(row->playButton()->blend(), 0.0);
    EXPECT_EQ(row->playButton()->symbolScale(), TrackPlayButton::playSymbolScale);
    EXPECT_EQ(row->playButton()->symbolColour(), named(NamedColor::green));

    // Resumed elsewhere than from the button: the row shows it at once.
    model().toggleTrackPlayback(id);
    ASSERT_TRUE(model().playingTrackIds->contains(id));
    EXPECT_EQ(row->playButton()->blend(), 1.0);
    EXPECT_FALSE(row->isMoving());
}

TEST_F(TrackRowMotion, TheSeekBarSlidesToEachNewPositionAndLandsExactly) {
    TrackSeekBar* bar = row->seekBar();
    model().trackDurations.mutate([&](QHash<QUuid, double>& durations) { durations[id] = 100.0; });
    setPosition(10.0);
    settle();
    ASSERT_EQ(bar->shownFill(), 0.1);

    // Over a tenth of a second the fill moves evenly, the knob easing in and out, so early on
    // the knob trails the fill; both end exactly on the new position.
    setPosition(60.0);
    EXPECT_EQ(bar->progress(), 0.6);
    EXPECT_EQ(bar->shownFill(), 0.1);
    animations->advanceBy(25);
    EXPECT_NEAR(bar->shownFill(), 0.1 + 0.5 * 0.25, 0.02);
    EXPECT_LT(bar->shownKnob(), bar->shownFill() - 0.03);
    animations->advanceBy(25);
    EXPECT_NEAR(bar->shownFill(), 0.35, 0.02);
    // A new position during a slide carries on from where the fill stands.
    const double standing = bar->shownFill();
    setPosition(20.0);
    EXPECT_EQ(bar->shownFill(), standing);
    animations->advanceBy(100);
    EXPECT_EQ(bar->shownFill(), 0.2);
    EXPECT_EQ(bar->shownKnob(), 0.2);
    EXPECT_EQ(bar->knobCentre().x(), bar->width() * 0.2);
    EXPECT_FALSE(bar->isMoving());
}

TEST_F(TrackRowMotion, ADragOnTheSeekBarKeepsTheKnobUnderThePointer) {
    playAndSettle();
    TrackSeekBar* bar = row->seekBar();
    sendSeekMouse(bar, QEvent::MouseButtonPress, bar->width() / 4.0);
    EXPECT_EQ(bar->shownFill(), 0.25);
    EXPECT_EQ(bar->shownKnob(), 0.25);
    sendSeekMouse(bar, QEvent::MouseMove, bar->width() * 0.75);
    EXPECT_EQ(bar->shownKnob(), 0.75);
    // A tick of the position clock during the drag shows at once, too.
    setPosition(model().trackPositions->value(id) + 0.01);
    EXPECT_EQ(bar->shownKnob(), bar->progress());
    EXPECT_FALSE(bar->isMoving());
    sendSeekMouse(bar, QEvent::MouseButtonRelease, bar->width() * 0.75);
    // Once released, the clock's steps slide again.
    setPosition(0.0);
    EXPECT_TRUE(bar->isMoving());
    EXPECT_GT(bar->shownFill(), 0.7);
}

TEST_F(TrackRowMotion, TheKnobGrowsOverTheHoverTimeAndShrinksBack) {
    TrackSeekBar* bar = row->seekBar();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(bar, &enter);
    EXPECT_EQ(bar->shownKnobDiameter(), TrackSeekBar::knobDiameter);
    animations->advanceBy(75);
    EXPECT_GT(bar->shownKnobDiameter(), TrackSeekBar::knobDiameter + 1.0);
    EXPECT_LT(bar->shownKnobDiameter(), TrackSeekBar::hoverKnobDiameter - 1.0);
    animations->advanceBy(75);
    EXPECT_EQ(bar->shownKnobDiameter(), TrackSeekBar::hoverKnobDiameter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    animations->advanceBy(150);
    EXPECT_EQ(bar->shownKnobDiameter(), TrackSeekBar::knobDiameter);
}

// Counts the paints of a widget and everything in it.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

TEST_F(TrackRowMotion, NoAnimationClockRunsOnceEverythingHasSettled) {
    // Every motion of the row once: the ease in, the spring, a slide and the hover.
    playAndSettle();
    clickPlay();
    ASSERT_TRUE(model().pausedTrackIds->contains(id));
    setPosition(0.5);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row->seekBar(), &enter);
    EXPECT_TRUE(row->isMoving());
    PaintCounter counter(row);
    animations->advanceBy(100);
    EXPECT_GT(counter.paints, 0) << "the counter sees the motions";
    settle();
    const auto standsStill = [&] {
        EXPECT_FALSE(row->isMoving());
        for (const QAbstractAnimation* animation : row->findChildren<QAbstractAnimation*>()) {
            EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
        }
        counter.paints = 0;
        animations->advanceBy(500);
        EXPECT_EQ(counter.paints, 0) << "the row still repaints at rest";
    };
    standsStill();
    // Back to idle: the same.
    model().stopAllTracks();
    settle();
    standsStill();
}

} // namespace
} // namespace vorlix
