/*
 * Drives the deck's waveform panel inside a shown `DeckFixture` and checks its time and cue
 * readout, its erase switch, its picture cache, its frame clock and its keyboard FX banner, the
 * mix strip's chips, the six lanes' colours on screen, and the system audio capture card drawn on
 * its own. Each test changes the fixture's model or advances the fixture's clock, then reads the
 * widgets back, usually after `processEvents` so that queued updates reach them.
 * `sixAnalysedTracks` and `playAll` fill the deck with six playing tracks. `colourAt` and
 * `hueNear` sample a grabbed image at logical coordinates and compare hues.
 */
#include "Vorlix/deck/DeckFixture.h"

#include "Vorlix/deck/FuturisticWaveformView.h"
#include "Vorlix/deck/SystemAudioCaptureCard.h"
#include "Vorlix/deck/WaveformActiveMixStrip.h"
#include "Vorlix/deck/WaveformGeometry.h"
#include "Vorlix/deck/WaveformKeyboardFXOverlay.h"
#include "Vorlix/deck/WaveformPanel.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/ToggleSwitch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vorlix {
namespace {

using test::DeckFixture;

// Values per track; the appearance test divides the display's width by this to find one bar's
// slot.
constexpr int laneValues = 60;

// Six analysed tracks, each loud only on its own bars (i % 6 == k), so every lane shows where
// the others stay low.
QList<VorlImportedTrack> sixAnalysedTracks() {
    QList<VorlImportedTrack> tracks;
    // Track k is loud at k, k+6, k+12 and so on: for k = 2 that is 2, 8, …, 56, ten values at 0.9
    // and the other fifty at 0.
    for (int k = 0; k < 6; ++k) {
        VorlImportedTrack track(QStringLiteral("/music/lane%1.wav").arg(k));
        QList<float> values(laneValues, 0.0f);
        for (int i = k; i < laneValues; i += 6) {
            values[i] = 0.9f;
        }
        track.waveformData = values;
        tracks.append(track);
    }
    return tracks;
}

// Replaces the imported list, then marks every track as playing by putting its id in a set, so a
// repeated id counts once.
void playAll(VorlixViewModel& model, const QList<VorlImportedTrack>& tracks) {
    model.importedTracks = tracks;
    QSet<QUuid> ids;
    for (const VorlImportedTrack& track : tracks) {
        ids.insert(track.id);
    }
    model.playingTrackIds = ids;
}

// The tempo-up key as the window's key monitor delivers it.
bool pressTempoUp(DeckFixture& fixture) {
    // Returns whether the key handler took the press; the tests assert this before they look at
    // the banner.
    KeyboardEvent event;
    event.key = QStringLiteral("]");
    event.characters = QStringLiteral("]");
    event.keyCode = Qt::Key_BracketRight;
    return fixture.keys.press(event);
}

class WaveformPanelTest : public ::testing::Test {
  protected:
    // The deck is shown before the panel is looked up. The null check waits for `SetUp`, where a
    // failed fatal assertion stops the test before any body dereferences `panel`.
    WaveformPanelTest() {
        fixture.show();
        panel = fixture.deck->waveformSection()->findChild<WaveformPanel*>();
    }
    void SetUp() override { ASSERT_NE(panel, nullptr); }

    VorlixViewModel& model() { return fixture.model(); }
    // Dereferences `panel->display()` with no check, so it is only used after `SetUp` has passed.
    FuturisticWaveformView& display() { return *panel->display(); }
    // Brings the waveform section into the scrolling column's view.
    void scrollToPanel() { fixture.deck->sectionColumn()->ensureWidgetVisible(panel, 0, 0); }

    DeckFixture fixture;
    WaveformPanel* panel = nullptr;
};

TEST_F(WaveformPanelTest, ReadoutShowsTheImportDeckTimesAndTheCueCount) {
    EXPECT_EQ(panel->positionText()->text(), QStringLiteral("0.00s"));
    EXPECT_EQ(panel->durationText()->text(), QStringLiteral("0.00s"));
    EXPECT_TRUE(panel->cueGroup()->isHidden());

    model().hotCues = QList<double>{0.25};
    EXPECT_FALSE(panel->cueGroup()->isHidden());
    EXPECT_EQ(panel->cueCountText()->text(), QStringLiteral("1 CUES"));
    model().hotCues = QList<double>{0.25, 0.5, 0.75};
    EXPECT_EQ(panel->cueCountText()->text(), QStringLiteral("3 CUES"));

    // The expectations below show that the position is rounded to two decimals (12.345 becomes
    // "12.35s") and that a NaN duration shows dashes.
    model().currentTrackPosition = 12.345;
    model().currentTrackDuration = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(panel->positionText()->text(), QStringLiteral("12.35s"));
    EXPECT_EQ(panel->durationText()->text(), QStringLiteral("--.--s"));

    // CLEAR CUES empties the list, and with none left it still asks the model again.
    QSignalSpy cuesChanged(&model(), &VorlixViewModel::cuesChanged);
    QTest::mouseClick(panel->clearCuesButton(), Qt::LeftButton);
    EXPECT_TRUE(model().hotCues->isEmpty());
    EXPECT_TRUE(panel->cueGroup()->isHidden());
    // A second click, with no cues left, still emits `cuesChanged`, so the count is 2 and not 1.
    QTest::mouseClick(panel->clearCuesButton(), Qt::LeftButton);
    EXPECT_EQ(cuesChanged.count(), 2);
}

TEST_F(WaveformPanelTest, EraseModeMovesTheSwitchOnlyAndReachesTheDisplay) {
    scrollToPanel();
    QCoreApplication::processEvents();
    model().hotCues = QList<double>{0.5};
    QCoreApplication::processEvents();
    const QImage before = display().grab().toImage();
    // Clicking at the centre of the switch's track rectangle is what flips it.
    const QPoint onTrack = panel->eraseModeSwitch()->trackRect().center();
    QTest::mouseClick(panel->eraseModeSwitch(), Qt::LeftButton, {}, onTrack);
    EXPECT_TRUE(fixture.deck->eraseCueMode());
    EXPECT_TRUE(panel->eraseModeSwitch()->isOn());
    EXPECT_TRUE(display().eraseMode());
    // Erase mode changes nothing that is drawn, and it removes no cue by itself.
    EXPECT_EQ(display().grab().toImage(), before);
    EXPECT_EQ(model().hotCues->size(), 1);
    QTest::mouseClick(panel->eraseModeSwitch(), Qt::LeftButton, {}, onTrack);
    EXPECT_FALSE(fixture.deck->eraseCueMode());
    EXPECT_FALSE(display().eraseMode());
}

TEST_F(WaveformPanelTest, ARepaintOfAStillDisplayDrawsFromItsCachedPicture) {
    scrollToPanel();
    QCoreApplication::processEvents();
    ASSERT_TRUE(display().isAnimating());
    display().repaint();
    // `lanePicturesDrawn` counts how many lane pictures have been rebuilt. A repaint at the same
    // clock time must leave the count unchanged, and 0.04 s of clock time must add exactly one.
    const int drawn = display().lanePicturesDrawn();
    display().repaint();
    EXPECT_EQ(display().lanePicturesDrawn(), drawn) << "same frame, same picture";
    fixture.clock().advance(0.04);
    display().repaint();
    EXPECT_EQ(display().lanePicturesDrawn(), drawn + 1) << "a new frame draws anew";
}

// The lanes and the generated wave ripple whenever the display can be seen, playing or not,
// and the clock rests whenever it cannot.
TEST_F(WaveformPanelTest, FrameClockRunsExactlyWhileTheDisplayIsOnScreen) {
    VorlixDeckView& deck = *fixture.deck;
    QScrollBar* column = deck.sectionColumn()->verticalScrollBar();
    const struct {
        const char* name;
        std::function<void()> change;
        bool onScreen;
    } steps[] = {
        {"below the fold at the deck's size", [] {}, false},
        {"scrolled into view with nothing playing", [&] { scrollToPanel(); }, true},
        {"six tracks playing, their rows above pushing the panel down",
         [&] { playAll(model(), sixAnalysedTracks()); }, false},
        {"scrolled into view again", [&] { scrollToPanel(); }, true},
        {"the last track stopped", [&] { model().playingTrackIds = QSet<QUuid>(); }, true},
        {"the panel hidden", [&] { panel->hide(); }, false},
        {"the panel shown again", [&] { panel->show(); }, true},
        {"the window minimised", [&] { deck.setWindowState(Qt::WindowMinimized); }, false},
        {"the window restored", [&] { deck.setWindowState(Qt::WindowNoState); }, true},
        {"scrolled back to the top", [&] { column->setValue(0); }, false},
        {"the transport running up there", [&] { model().isPlaying = true; }, false},
        {"the window made tall enough for every section", [&] { deck.resize(deck.width(), 2600); }, true},
        {"the window hidden", [&] { deck.hide(); }, false},
    };
    // The steps run in order and each one builds on the state the steps before it left. An
    // on-screen step must move `frameTime` by the 0.1 s advance, within 0.04; an off-screen step
    // must leave it exactly where it was.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(display().isAnimating(), step.onScreen);
        const double before = display().frameTime();
        fixture.clock().advance(0.1);
        if (step.onScreen) {
            EXPECT_NEAR(display().frameTime(), before + 0.1, 0.04) << "the bars ripple";
        } else {
            EXPECT_EQ(display().frameTime(), before) << "no frame is made that nobody sees";
        }
    }
}

TEST_F(WaveformPanelTest, BannerComesWithANudgeAndGoesWithItsClock) {
    WaveformKeyboardFXOverlay& banner = *panel->banner();
    EXPECT_TRUE(banner.isHidden());
    EXPECT_FALSE(banner.isAnimating());

    ASSERT_TRUE(pressTempoUp(fixture));
    ASSERT_TRUE(model().waveformKeyboardFXOn);
    EXPECT_TRUE(banner.isVisible());
    EXPECT_TRUE(banner.isAnimating());
    EXPECT_DOUBLE_EQ(banner.presence(), 0.0);
    // The clock is now 0.1 s after the press and presence is past 0.5. At 0.25 s it must be
    // exactly 1, so the ease-in takes no longer than that.
    fixture.clock().advance(0.1);
    EXPECT_GT(banner.presence(), 0.5) << "eased out: more than half way at half time";
    EXPECT_LT(banner.presence(), 1.0);
    fixture.clock().advance(0.15);
    EXPECT_DOUBLE_EQ(banner.presence(), 1.0);

    // Clicks pass through it to the panel and the display below.
    const QPoint centre = banner.geometry().center();
    QWidget* stack = banner.parentWidget();
    // `childAt` skips the banner at its own centre, so the banner does not take mouse input.
    EXPECT_NE(stack->childAt(centre), &banner);

    // The model turns it off 1.25 s after the nudge; it fades for 0.2 s and its clock stops.
    fixture.clock().advance(1.1);
    EXPECT_FALSE(model().waveformKeyboardFXOn);
    EXPECT_TRUE(banner.isVisible());
    fixture.clock().advance(0.3);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_FALSE(banner.isAnimating());
    EXPECT_DOUBLE_EQ(banner.presence(), 0.0);
}

TEST_F(WaveformPanelTest, MixStripFollowsTheModel) {
    const WaveformActiveMixStrip& strip = *panel->mixStrip();
    auto texts = [&] {
        QStringList list;
        for (const MixTags::Chip& chip : strip.chips()) {
            list << chip.text;
        }
        return list;
    };
    EXPECT_EQ(texts(), QStringList({"IMPORT→RACK", "IMP 85%", "DLY+"}));
    // 0.456 shows as "REV45": the percentage is cut off, not rounded up to 46. The six playing
    // tracks add "DECKS×6".
    model().reverbMix = 0.456;
    playAll(model(), sixAnalysedTracks());
    EXPECT_EQ(texts(), QStringList({"IMPORT→RACK", "IMP 85%", "REV45", "DLY+", "DECKS×6"}));
    // Chips lie on one line, six apart, from the strip's left edge, 10 in from the display.
    const QList<QRectF> rects = strip.chipRects();
    ASSERT_EQ(rects.size(), 5);
    EXPECT_DOUBLE_EQ(rects[0].left(), 0.0);
    for (qsizetype i = 1; i < rects.size(); ++i) {
        EXPECT_DOUBLE_EQ(rects[i].left(), rects[i - 1].right() + 6.0);
        EXPECT_DOUBLE_EQ(rects[i].top(), 0.0);
    }
    EXPECT_EQ(strip.geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(panel->display()->geometry().topLeft(), QPoint(0, 0));
    // The row of chips is as large as it asks to be, and that holds the last chip whole.
    const QWidget* row = strip.widget();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->size(), row->sizeHint());
    EXPECT_GE(row->width(), rects.back().right());
    EXPECT_GE(row->height(), rects.back().bottom());
}

QColor colourAt(const QImage& image, QPointF logical) {
    // Scales the logical point by the image's device pixel ratio, then rounds. At ratio 2, (10.3,
    // 5) reads pixel (21, 10).
    return image.pixelColor((logical * image.devicePixelRatio()).toPoint());
}

::testing::AssertionResult hueNear(const QImage& image, QPointF point, const QColor& expected,
                                   int tolerance = 14) {
    const QColor actual = colourAt(image, point);
    const int hue = actual.hsvHue();
    const int want = expected.hsvHue();
    // The distance wraps around the colour wheel: hues 350 and 10 are min(340, 20) = 20 apart.
    const int distance = std::min(std::abs(hue - want), 360 - std::abs(hue - want));
    // `hsvHue` is −1 for greys, so `hue >= 0` rejects achromatic pixels. The value and saturation
    // floors also reject dark or washed-out pixels that only happen to have a near hue.
    if (hue >= 0 && distance <= tolerance && actual.value() > 40 && actual.hsvSaturation() > 90) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "at (" << point.x() << ", " << point.y() << ") got " << actual.name().toStdString() << " hue "
           << hue << ", expected hue of " << expected.name().toStdString();
}

TEST_F(WaveformPanelTest, SixLanesCuesAndBannerAppearance) {
    scrollToPanel();
    playAll(model(), sixAnalysedTracks());
    model().playhead = 0.5;
    model().hotCues = QList<double>{0.4, 0.75};
    ASSERT_TRUE(pressTempoUp(fixture));
    // The clock advance carries the banner to full presence before the grab.
    fixture.clock().advance(0.3);
    QCoreApplication::processEvents();

    // The section as it shows on the deck, over the deck's own background.
    GlassPanel* section = fixture.deck->waveformSection();
    // Scrolled into the window: the sections above it may fill the first screen.
    fixture.deck->sectionColumn()->ensureWidgetVisible(section, 0, 0);
    QCoreApplication::processEvents();
    const QImage image =
        fixture.deck->grab(QRect(section->mapTo(fixture.deck.get(), QPoint(0, 0)), section->size()))
            .toImage();
    image.save(test::screenshotPath(QStringLiteral("waveform-six-lanes.png")));

    const QPointF origin = display().mapTo(section, QPoint(0, 0));
    const QSizeF size = display().size();
    ASSERT_GT(size.width(), 900);
    ASSERT_EQ(size.height(), 200);

    // Each lane's own tall bars, left of the banner's text, above the midline, between scan lines.
    const double slot = size.width() / laneValues;
    for (int k = 0; k < 6; ++k) {
        const QPointF point = origin + QPointF((k + 0.4) * slot, 50.0);
        EXPECT_TRUE(hueNear(image, point, WaveformGeometry::laneColour(k))) << "lane " << k;
    }

    // The playhead line: cyan at its top (under the banner) and pink at its foot.
    const double playheadX = 0.5 * size.width() - 0.5;
    EXPECT_TRUE(hueNear(image, origin + QPointF(playheadX, 4.0), Color::named(NamedColor::cyan), 20));
    EXPECT_TRUE(hueNear(image, origin + QPointF(playheadX, 196.0), Color::named(NamedColor::pink), 20));
    // Beside the line's foot only the dark backing shows.
    EXPECT_LT(colourAt(image, origin + QPointF(playheadX + 30.0, 196.0)).value(), 50);

    // Cue markers in orange.
    for (const double cue : {0.4, 0.75}) {
        EXPECT_TRUE(
            hueNear(image, origin + QPointF(cue * size.width(), 12.5), Color::named(NamedColor::orange)))
            << "cue " << cue;
    }

    // The banner's tallest bar, purple at its foot.
    const QRectF band = panel->banner()->barBand().translated(panel->banner()->mapTo(section, QPoint(0, 0)));
    // The bars are computed again from the same media time and meter the banner drew with, then
    // moved by the bar band's offset within the section. The sample is taken 3 px above the
    // tallest bar's bottom.
    const std::vector<QRectF> bars = WaveformGeometry::bannerBars(
        fixture.clock().mediaTime(), model().waveformKeyboardFXMeter, band.size());
    const QRectF tallest = *std::max_element(
        bars.begin(), bars.end(), [](const QRectF& a, const QRectF& b) { return a.height() < b.height(); });
    const QRectF shown = tallest.translated(band.topLeft());
    EXPECT_TRUE(hueNear(image, QPointF(shown.center().x(), shown.bottom() - 3.0), Color::hex(u"c084fc"), 25));
}

TEST(SystemAudioCaptureCard, DrawsItsPurpleCard) {
    SystemAudioCaptureCard card;
    card.resize(360, card.sizeHint().height());
    // The card is rendered off screen onto a dark-filled image, so no window is needed.
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Color::hex(u"0a0a0f"));
    card.render(&image);
    image.save(test::screenshotPath(QStringLiteral("system-audio-capture-card.png")));
    EXPECT_GE(card.sizeHint().height(), 100);
    QStringList texts;
    for (const TextLabel* label : card.findChildren<TextLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("SYSTEM AUDIO CAPTURE")));
    EXPECT_TRUE(texts.contains(QStringLiteral("UPCOMING")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Coming in next update!")));
}

} // namespace
} // namespace vorlix
