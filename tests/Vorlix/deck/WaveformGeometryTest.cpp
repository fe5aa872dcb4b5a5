/*
 * Tests for the pure geometry and text helpers behind the deck's waveform display: which lanes a
 * Scene draws, playhead and cue rectangles, bars built from a waveform summary, the generated
 * wave, scan lines, banner bars, time strings and mix-tag chips. Each test builds plain inputs (a
 * Scene, a summary list, a size, a Values struct) and checks the rectangles, opacities, hues or
 * strings that come back, with NaN and infinity among the inputs. laneBars and syntheticBars fill
 * a vector the caller passes in, so a test can reuse one vector across calls and see it replaced
 * each time.
 */
#include "Vorlix/deck/WaveformGeometry.h"
#include "Vorlix/deck/MixTags.h"
#include "Vorlix/deck/TimeText.h"
#include "Vorlix/kit/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vorlix {
namespace {

namespace geometry = WaveformGeometry;

// NaN fails every comparison and infinity passes them, so the two reach different branches in the
// code under test.
constexpr double geometryNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double geometryInfinity = std::numeric_limits<double>::infinity();

// A waveformData of nullopt stands for a track whose analysis is still pending, which is distinct
// from an empty summary.
VorlImportedTrack track(const QString& name, std::optional<QList<float>> waveform) {
    VorlImportedTrack made(QStringLiteral("/music/") + name + QStringLiteral(".wav"));
    made.waveformData = std::move(waveform);
    return made;
}

// Three values in 0..1, used wherever only the presence of a summary matters.
const QList<float> summary{0.2f, 0.4f, 0.6f};

// With no selected track and nothing playing, chooseLanes draws no lane and falls back to the
// generated wave, copying the scene's playhead into syntheticPlayhead.
TEST(WaveformLaneChoice, NothingToDrawShowsTheGeneratedWaveAtTheTransportPlayhead) {
    geometry::Scene scene;
    scene.playhead = 0.4;
    geometry::LaneChoice choice = geometry::chooseLanes(scene);
    EXPECT_TRUE(choice.synthetic);
    EXPECT_TRUE(choice.lanes.empty());
    EXPECT_DOUBLE_EQ(choice.syntheticPlayhead, 0.4);

    // A selected track whose analysis is still pending draws no lane either.
    scene.selectedTrack = track(QStringLiteral("pending"), std::nullopt);
    choice = geometry::chooseLanes(scene);
    EXPECT_TRUE(choice.synthetic);
}

// The one selected-track lane takes index 0 and the first colour, cyan. Its progress is the
// transport playhead (0.7) until the import deck plays; then it is position over duration, 3 / 12
// = 0.25.
TEST(WaveformLaneChoice, SelectedTrackLaneFollowsTheTransportUnlessTheImportDeckPlays) {
    geometry::Scene scene;
    scene.selectedTrack = track(QStringLiteral("picked"), summary);
    scene.playhead = 0.7;
    scene.currentTrackPosition = 3.0;
    scene.currentTrackDuration = 12.0;

    geometry::LaneChoice choice = geometry::chooseLanes(scene);
    ASSERT_EQ(choice.lanes.size(), 1u);
    EXPECT_FALSE(choice.synthetic);
    EXPECT_EQ(choice.lanes[0].trackId, scene.selectedTrack->id);
    EXPECT_EQ(choice.lanes[0].colour, Color::named(NamedColor::cyan));
    EXPECT_EQ(choice.lanes[0].trackIndex, 0);
    EXPECT_DOUBLE_EQ(choice.lanes[0].progress, 0.7);

    // Only this flag switches the source of progress; position and duration were already set
    // above.
    scene.importPlaying = true;
    choice = geometry::chooseLanes(scene);
    ASSERT_EQ(choice.lanes.size(), 1u);
    EXPECT_DOUBLE_EQ(choice.lanes[0].progress, 0.25);
}

// Seven colours for seven lanes: the palette has six names and the seventh lane (index 6) wraps
// back to cyan.
TEST(WaveformLaneChoice, PlayingTracksTakeIndexesInLibraryOrder) {
    const QList<NamedColor> colours = {NamedColor::cyan,   NamedColor::pink,   NamedColor::green,
                                       NamedColor::orange, NamedColor::purple, NamedColor::yellow,
                                       NamedColor::cyan};
    geometry::Scene scene;
    for (int i = 0; i < 7; ++i) {
        scene.importedTracks.append(track(QStringLiteral("t%1").arg(i), summary));
        scene.playingTrackIds.insert(scene.importedTracks.last().id);
    }
    // A selected track does not matter while tracks play.
    scene.selectedTrack = scene.importedTracks[3];
    // Lanes come out in importedTracks order with trackIndex equal to the library position, and
    // the selected track adds no lane of its own.
    const geometry::LaneChoice choice = geometry::chooseLanes(scene);
    ASSERT_EQ(choice.lanes.size(), 7u);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(choice.lanes[k].trackId, scene.importedTracks[k].id) << k;
        EXPECT_EQ(choice.lanes[k].trackIndex, k);
        EXPECT_EQ(choice.lanes[k].colour, Color::named(colours[k])) << k;
    }
}

// Track 0 has no summary, so it draws no lane, yet track 1 still keeps index 1 and the second
// colour, pink. The id with no imported track draws nothing.
TEST(WaveformLaneChoice, TracksWithoutLanesKeepTheirIndexesAndTheWaveStaysAway) {
    geometry::Scene scene;
    scene.importedTracks = {track(QStringLiteral("unanalysed"), std::nullopt),
                            track(QStringLiteral("analysed"), summary)};
    const QUuid removed = QUuid::createUuid();
    scene.playingTrackIds = {scene.importedTracks[0].id, scene.importedTracks[1].id, removed};
    // The import deck is not playing here, yet the lane's progress is 0.05 / 0.1 = 0.5, so a
    // playing track's lane reads position over duration either way.
    scene.currentTrackPosition = 0.05;
    scene.currentTrackDuration = 0.0;

    geometry::LaneChoice choice = geometry::chooseLanes(scene);
    ASSERT_EQ(choice.lanes.size(), 1u);
    EXPECT_EQ(choice.lanes[0].trackId, scene.importedTracks[1].id);
    EXPECT_EQ(choice.lanes[0].trackIndex, 1);
    EXPECT_EQ(choice.lanes[0].colour, Color::named(NamedColor::pink));
    // A zero duration divides by the 0.1 s floor.
    EXPECT_DOUBLE_EQ(choice.lanes[0].progress, 0.5);
    // An id in playingTrackIds with no matching imported track still shows up in playingOrder, at
    // its end.
    EXPECT_EQ(geometry::playingOrder(scene).last(), removed);

    // Playing tracks none of which has a summary: no lane and no generated wave.
    scene.importedTracks[1].waveformData.reset();
    // The generated wave appears only when nothing plays. Playing tracks without summaries leave
    // the display empty instead.
    choice = geometry::chooseLanes(scene);
    EXPECT_TRUE(choice.lanes.empty());
    EXPECT_FALSE(choice.synthetic);
}

// Unlike the lanes, which floor a zero duration at 0.1 s, the playhead falls back to the transport
// value 0.3 when the duration is 0.
TEST(WaveformPlayhead, FollowsTheImportDeckOnlyWhileItPlaysWithADuration) {
    geometry::Scene scene;
    scene.playhead = 0.3;
    scene.currentTrackPosition = 6.0;
    scene.currentTrackDuration = 8.0;
    EXPECT_DOUBLE_EQ(geometry::playheadFraction(scene), 0.3);
    scene.importPlaying = true;
    EXPECT_DOUBLE_EQ(geometry::playheadFraction(scene), 0.75);
    scene.currentTrackDuration = 0.0;
    EXPECT_DOUBLE_EQ(geometry::playheadFraction(scene), 0.3);

    const QSizeF size(400, 200);
    // Two pixels wide, centred on fraction times width: 0.25 × 400 = 100 gives x from 99 to 101,
    // at full height.
    EXPECT_EQ(geometry::playheadRect(0.25, size), QRectF(99, 0, 2, 200));
    // A fraction that is not finite gives a null rectangle, which the caller can skip drawing.
    EXPECT_TRUE(geometry::playheadRect(geometryNaN, size).isNull());
    EXPECT_TRUE(geometry::playheadRect(geometryInfinity, size).isNull());
}

TEST(WaveformCueMarker, PointsUpWithItsApexAtFiveAndItsBaseAtFifteen) {
    const QSizeF size(400, 200);
    const QRectF marker = geometry::cueMarkerRect(0.5, size);
    EXPECT_EQ(marker, QRectF(193, 5, 14, 10));
    // Point order is apex at the top centre, then bottom right, then bottom left.
    const QPolygonF shape = geometry::triangle(marker);
    ASSERT_EQ(shape.size(), 3);
    EXPECT_EQ(shape[0], QPointF(200, 5));
    EXPECT_EQ(shape[1], QPointF(207, 15));
    EXPECT_EQ(shape[2], QPointF(193, 15));
    // Cues at the ends sit half outside; a broken cue draws nothing.
    EXPECT_DOUBLE_EQ(geometry::cueMarkerRect(0.0, size).center().x(), 0.0);
    EXPECT_DOUBLE_EQ(geometry::cueMarkerRect(1.0, size).center().x(), 400.0);
    EXPECT_TRUE(geometry::cueMarkerRect(geometryNaN, size).isNull());
}

TEST(WaveformLaneBars, GeometryAtAFixedTime) {
    std::vector<geometry::Bar> bars;
    geometry::laneBars({0.0f, 0.5f, 1.0f, 1.0f}, 0.3, 0, 0.0, QSizeF(400, 200), bars);
    ASSERT_EQ(bars.size(), 4u);
    struct Expected {
        double x, y, height, opacity;
    };
    // Hand-worked: phase 0, wobble 0.15 sin(10 f); amp floors at 0.1 and caps at 1.
    const Expected expected[] = {{0, 91.5, 17.0, 0.25},
                                 {100, 49.8695, 100.2610, 0.25},
                                 {200, 27.2263, 145.5474, 1.0},
                                 {300, 15.0, 170.0, 1.0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(bars[i].rect.x(), expected[i].x, 1e-9) << i;
        EXPECT_NEAR(bars[i].rect.y(), expected[i].y, 1e-3) << i;
        EXPECT_NEAR(bars[i].rect.height(), expected[i].height, 1e-3) << i;
        EXPECT_NEAR(bars[i].rect.width(), 99.5, 1e-9) << i;
        EXPECT_NEAR(bars[i].opacity, expected[i].opacity, 1e-9) << i;
        // Every bar is centred on the midline.
        EXPECT_NEAR(bars[i].rect.center().y(), 100.0, 1e-9) << i;
    }
}

// Lane 3 at 2.0 s matching lane 0 at 2.3 s means three half radians of lane shift equal 0.3 s of
// time, so the phase runs at 5 radians per second.
TEST(WaveformLaneBars, LaneIndexShiftsThePhaseByHalfARadian) {
    const QList<float> values{0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.2f};
    std::vector<geometry::Bar> shifted;
    std::vector<geometry::Bar> later;
    geometry::laneBars(values, 0.0, 3, 2.0, QSizeF(600, 200), shifted);
    geometry::laneBars(values, 0.0, 0, 2.3, QSizeF(600, 200), later);
    ASSERT_EQ(shifted.size(), later.size());
    bool anyDiffersFromUnshifted = false;
    std::vector<geometry::Bar> unshifted;
    geometry::laneBars(values, 0.0, 0, 2.0, QSizeF(600, 200), unshifted);
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        EXPECT_NEAR(shifted[i].rect.height(), later[i].rect.height(), 1e-3) << i;
        // The half-pixel margin ensures the lane shift really changes the bars, so the match with
        // the later time is not trivial.
        anyDiffersFromUnshifted |= std::abs(shifted[i].rect.height() - unshifted[i].rect.height()) > 0.5;
    }
    EXPECT_TRUE(anyDiffersFromUnshifted);
}

TEST(WaveformLaneBars, EdgesOfTheSummaryAndProgress) {
    // The bar placed here beforehand must be gone after an empty summary, which shows that
    // laneBars replaces the vector rather than appending.
    std::vector<geometry::Bar> bars{{QRectF(1, 1, 1, 1), 1.0, 0.0}};
    geometry::laneBars({}, 0.5, 0, 1.0, QSizeF(400, 200), bars);
    EXPECT_TRUE(bars.empty());

    // More values than pixels: bars stay at least one wide.
    QList<float> dense(1000, 0.5f);
    geometry::laneBars(dense, 0.0, 0, 1.0, QSizeF(400, 200), bars);
    ASSERT_EQ(bars.size(), 1000u);
    EXPECT_DOUBLE_EQ(bars[999].rect.width(), 1.0);

    // Bars 0 and 2 (zero and NaN) are treated alike as silence; bar 1 is a full-scale value.
    const QList<float> values{0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    for (double t : {0.0, 0.37, 1234.5}) {
        geometry::laneBars(values, 1.0, 1, t, QSizeF(400, 200), bars);
        for (const geometry::Bar& bar : bars) {
            EXPECT_DOUBLE_EQ(bar.opacity, 0.25) << "progress 1 dims every bar";
            // Bounds are 0.1 × 0.85 = 0.085 and 1 × 0.85 of the height, for every value and time.
            EXPECT_GE(bar.rect.height(), 0.085 * 200 - 1e-4);
            EXPECT_LE(bar.rect.height(), 0.85 * 200 + 1e-4);
        }
        // Silence (and what is not a number) ripples between 0.1 and 0.15 of full scale.
        EXPECT_LE(bars[0].rect.height(), 0.1275 * 200 + 1e-4);
        EXPECT_LE(bars[2].rect.height(), 0.1275 * 200 + 1e-4);
        EXPECT_GE(bars[1].rect.height(), 0.7225 * 200 - 1e-4);
        // A progress that is not a number dims no bar, the opposite of progress 1.
        geometry::laneBars(values, geometryNaN, 1, t, QSizeF(400, 200), bars);
        for (const geometry::Bar& bar : bars) {
            EXPECT_GE(bar.opacity, 0.85);
        }
    }
}

TEST(WaveformGeneratedWave, GeometryAtFixedTimes) {
    std::vector<geometry::Bar> bars;
    geometry::syntheticBars(0.5, 0.0, QSizeF(400, 200), bars);
    ASSERT_EQ(bars.size(), 100u);
    EXPECT_EQ(bars[0].rect, QRectF(0, 58, 3, 84));
    EXPECT_NEAR(bars[50].rect.height(), 45.1261, 1e-3);
    EXPECT_NEAR(bars[50].rect.y(), 77.4369, 1e-3);
    EXPECT_DOUBLE_EQ(bars[49].opacity, 0.3);
    EXPECT_DOUBLE_EQ(bars[50].opacity, 0.9);
    EXPECT_DOUBLE_EQ(bars[25].hue, 0.25);

    // Ten seconds on, the colours have drifted one and a half times round the circle.
    geometry::syntheticBars(0.0, 10.0, QSizeF(400, 200), bars);
    EXPECT_NEAR(bars[0].hue, 0.5, 1e-9);
    EXPECT_NEAR(bars[60].hue, 0.1, 1e-9);
    // Playhead 0 leaves no bar before it, so all bars show at 0.9, and heights stay within 0.14 to
    // 0.7 of the display.
    for (const geometry::Bar& bar : bars) {
        EXPECT_GE(bar.rect.height(), 0.14 * 200 - 1e-9);
        EXPECT_LE(bar.rect.height(), 0.7 * 200 + 1e-9);
        EXPECT_DOUBLE_EQ(bar.opacity, 0.9);
    }
}

TEST(WaveformScanLines, TenLinesTwentyApartInTheDisplay) {
    // Each line is 2 px tall and spans the full width; at height 200 they start at 0, 20 … 180.
    const std::vector<QRectF> lines = geometry::scanLines(QSizeF(500, 200));
    ASSERT_EQ(lines.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(lines[i], QRectF(0, 20.0 * i, 500, 2)) << i;
    }
}

// Forty bars. At level 1 heights range from 0.2 of the band (12.8 of 64) up to full. Every bar is
// centred on the middle of the tallest, which rests on the bottom, so the centre is 64 − tallest /
// 2.
TEST(TuningBannerBars, HeightsFollowTheLevelAndRestOnTheBand) {
    // Phase π/14 lifts the first bar to the crest of the wave.
    const double crest = std::numbers::pi / 14.0;
    std::vector<QRectF> bars = geometry::bannerBars(crest, 1.0, QSizeF(440, 64));
    ASSERT_EQ(bars.size(), 40u);
    EXPECT_EQ(bars[0], QRectF(0, 0, 9.5, 64));
    for (int i = 0; i < 40; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].x(), 9.5 * i);
        EXPECT_DOUBLE_EQ(bars[i].width(), 9.5);
        EXPECT_NEAR(bars[i].center().y(), 32.0, 1e-9) << "centred on the tallest bar's middle";
        EXPECT_GE(bars[i].height(), 12.8 - 1e-9);
    }

    // At phase 0 the trough falls on bar 20 (12.8) and the first bar stands at 0.6 of full.
    bars = geometry::bannerBars(0.0, 1.0, QSizeF(440, 64));
    EXPECT_NEAR(bars[20].height(), 12.8, 1e-9);
    EXPECT_NEAR(bars[0].height(), 38.4, 1e-9);
    double tallest = 0.0;
    for (const QRectF& bar : bars) {
        tallest = std::max(tallest, bar.height());
    }
    for (const QRectF& bar : bars) {
        EXPECT_NEAR(bar.center().y(), 64.0 - tallest / 2.0, 1e-9);
    }

    // The model's floor level: most bars stand at the 4-pixel minimum.
    bars = geometry::bannerBars(0.0, 0.08, QSizeF(440, 64));
    int atMinimum = 0;
    for (const QRectF& bar : bars) {
        EXPECT_GE(bar.height(), 4.0);
        EXPECT_LE(bar.height(), 5.12 + 1e-9);
        atMinimum += bar.height() == 4.0 ? 1 : 0;
    }
    EXPECT_GE(atMinimum, 20);

    // Narrow bands: bars two wide, the row overflowing below 80.
    bars = geometry::bannerBars(0.0, 1.0, QSizeF(100, 64));
    EXPECT_DOUBLE_EQ(bars[0].width(), 2.0);
    bars = geometry::bannerBars(0.0, 1.0, QSizeF(60, 64));
    EXPECT_DOUBLE_EQ(bars.back().right(), 80.0);

    // A level that is not a number, infinite or negative collapses every bar to the 4 px floor.
    for (const double broken : {geometryNaN, geometryInfinity, -1.0}) {
        for (const QRectF& bar : geometry::bannerBars(0.0, broken, QSizeF(440, 64))) {
            EXPECT_DOUBLE_EQ(bar.height(), 4.0);
        }
    }
}

TEST(TimeText, FormatTimeTable) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},
                 {59.9, "0:59"},
                 {61, "1:01"},
                 {3725, "62:05"},
                 {-0.4, "0:00"},
                 {-61.5, "-1:01"},
                 {geometryNaN, "--:--"},
                 {geometryInfinity, "--:--"},
                 {-geometryInfinity, "--:--"},
                 {1e300, "--:--"},
                 {-1e19, "--:--"},
                 {86400.0 * 366, "527040:00"},
                 {0.999, "0:00"},
                 {600.0, "10:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimeText::formatTime(c.seconds), QLatin1String(c.text)) << c.seconds;
    }
}

// Two decimals, rounded (65.129 → 65.13), with non-finite input shown as the placeholder.
TEST(TimeText, FormatSecondsTable) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0.00s"},
                 {1.5, "1.50s"},
                 {65.129, "65.13s"},
                 {geometryNaN, "--.--s"},
                 {geometryInfinity, "--.--s"},
                 {-geometryInfinity, "--.--s"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimeText::formatSeconds(c.seconds), QLatin1String(c.text)) << c.seconds;
    }
}

// Keeps only the chip texts, in chip order.
QStringList chipTexts(const MixTags::Values& values) {
    QStringList texts;
    for (const MixTags::Chip& chip : MixTags::chips(values)) {
        texts << chip.text;
    }
    return texts;
}

// Default values give three chips: the fixed IMPORT→RACK chip, the 85% import level and a DLY+
// chip from the default delay settings.
TEST(ActiveMixChips, StartValuesShowTheRackTheImportLevelAndTheDelayTail) {
    const MixTags::Values start;
    const QList<MixTags::Chip> chips = MixTags::chips(start);
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0],
              (MixTags::Chip{QStringLiteral("IMPORT→RACK"), Color::named(NamedColor::green, 0.35)}));
    EXPECT_EQ(chips[1], (MixTags::Chip{QStringLiteral("IMP 85%"), Color::named(NamedColor::cyan, 0.25)}));
    EXPECT_EQ(chips[2], (MixTags::Chip{QStringLiteral("DLY+"), Color::named(NamedColor::white, 0.14)}));
}

TEST(ActiveMixChips, ThresholdTable) {
    // From a neutral mix (the delay tail quiet too), one setting at a time.
    MixTags::Values neutral;
    neutral.delayFeedback = 0.0;
    neutral.importVolume = 1.0;
    using Set = void (*)(MixTags::Values&);
    const struct {
        Set set;
        QStringList tags;
    } cases[] = {
        {[](MixTags::Values& v) { v.importRate = 1.25; }, {"SPD×1.25"}},
        {[](MixTags::Values& v) { v.importRate = 0.5; }, {"SPD×0.50"}},
        {[](MixTags::Values& v) { v.importRate = 1.015; }, {}},
        {[](MixTags::Values& v) { v.pitchShift = 0.25; }, {"PT6st"}},
        {[](MixTags::Values& v) { v.pitchShift = -0.125; }, {"PT-3st"}},
        {[](MixTags::Values& v) { v.pitchShift = 0.02; }, {}},
        {[](MixTags::Values& v) { v.pitchShift = 0.0205; }, {"PT0st"}},
        {[](MixTags::Values& v) { v.pitchShift = 0.021; }, {"PT1st"}},
        {[](MixTags::Values& v) { v.reverbMix = 0.456; }, {"REV45"}},
        {[](MixTags::Values& v) { v.reverbMix = 0.29; }, {"REV28"}},
        {[](MixTags::Values& v) { v.reverbMix = 0.03; }, {}},
        {[](MixTags::Values& v) { v.delayMix = 0.5; }, {"DLY50"}},
        {[](MixTags::Values& v) { v.delayFeedback = 0.4; }, {"DLY+"}},
        {[](MixTags::Values& v) { v.delayFeedback = 0.06; }, {}},
        {[](MixTags::Values& v) {
             v.delayFeedback = 0.05;
             v.delayTime = 0.31;
         },
         {}},
        {[](MixTags::Values& v) {
             v.delayFeedback = 0.05;
             v.delayTime = 0.33;
         },
         {"DLY+"}},
        {[](MixTags::Values& v) { v.filterCutoff = 0.5; }, {"FLT50"}},
        {[](MixTags::Values& v) { v.filterCutoff = 0.99; }, {}},
        {[](MixTags::Values& v) { v.filterCutoff = 0.985; }, {"FLT98"}},
        {[](MixTags::Values& v) { v.distortionMix = 0.2; }, {"DST20"}},
        {[](MixTags::Values& v) { v.masterToneLiftDB = -2.7; }, {"LIFT-2dB"}},
        {[](MixTags::Values& v) { v.masterToneLiftDB = 0.5; }, {"LIFT0dB"}},
        {[](MixTags::Values& v) { v.masterToneLiftDB = -0.5; }, {"LIFT0dB"}},
        {[](MixTags::Values& v) { v.masterToneLiftDB = 0.25; }, {}},
        {[](MixTags::Values& v) { v.lowShelfGain = 4.8; }, {"LO4"}},
        {[](MixTags::Values& v) { v.lowShelfGain = 0.35; }, {}},
        {[](MixTags::Values& v) { v.midPresenceDB = -6; }, {"MID-6"}},
        {[](MixTags::Values& v) { v.highShelfGain = 3; }, {"HI3"}},
        {[](MixTags::Values& v) { v.postFXGain = 1.5; }, {"BUS150"}},
        {[](MixTags::Values& v) { v.postFXGain = 1.035; }, {}},
        {[](MixTags::Values& v) { v.stereoImport = 0.75; }, {"IPAN75"}},
        {[](MixTags::Values& v) { v.stereoPads = 0.25; }, {"PPAN25"}},
        {[](MixTags::Values& v) { v.playingTrackCount = 1; }, {}},
        {[](MixTags::Values& v) { v.playingTrackCount = 2; }, {"DECKS×2"}},
    };
    // mixTags gives the tags alone; the IMPORT→RACK and level chips come only from chips().
    for (const auto& c : cases) {
        MixTags::Values values = neutral;
        c.set(values);
        EXPECT_EQ(MixTags::mixTags(values), c.tags) << c.tags.join(u',').toStdString();
    }
}

// The level chip appears only below 0.995 and truncates, so 0.994 reads 99%.
TEST(ActiveMixChips, ImportLevelChipBelowNinetyNinePointFivePercent) {
    const struct {
        double volume;
        const char* chip; // nullptr: no level chip
    } cases[] = {{0.995, nullptr}, {1.0, nullptr}, {0.994, "IMP 99%"}, {0.0, "IMP 0%"}, {0.85, "IMP 85%"}};
    for (const auto& c : cases) {
        MixTags::Values values;
        values.importVolume = c.volume;
        const QStringList texts = chipTexts(values);
        if (c.chip == nullptr) {
            EXPECT_EQ(texts, QStringList({"IMPORT→RACK", "DLY+"})) << c.volume;
        } else {
            EXPECT_EQ(texts, QStringList({"IMPORT→RACK", QLatin1String(c.chip), "DLY+"})) << c.volume;
        }
    }
}

// chips() puts IMPORT→RACK first, then the level chip, then every mix tag in the threshold table's
// order.
TEST(ActiveMixChips, EveryTagAtOnceInTableOrder) {
    MixTags::Values values;
    values.importRate = 1.25;
    values.pitchShift = 0.25;
    values.reverbMix = 0.456;
    values.delayMix = 0.5;
    values.delayFeedback = 0.4;
    values.filterCutoff = 0.5;
    values.distortionMix = 0.2;
    values.masterToneLiftDB = -2.7;
    values.lowShelfGain = 4.8;
    values.midPresenceDB = -6;
    values.highShelfGain = 3;
    values.postFXGain = 1.5;
    values.stereoImport = 0.75;
    values.stereoPads = 0.25;
    values.importVolume = 0.5;
    values.playingTrackCount = 3;
    EXPECT_EQ(chipTexts(values), QStringList({"IMPORT→RACK", "IMP 50%", "SPD×1.25", "PT6st", "REV45", "DLY50",
                                              "DLY+", "FLT50", "DST20", "LIFT-2dB", "LO4", "MID-6", "HI3",
                                              "BUS150", "IPAN75", "PPAN25", "DECKS×3"}));
}

// With delayFeedback NaN too, even the default DLY+ drops out, leaving only the fixed chip.
TEST(ActiveMixChips, ValuesThatAreNotNumbersStillGiveTexts) {
    // Not a number fails every strict comparison: no tag at all.
    MixTags::Values broken;
    for (double* field :
         {&broken.importRate, &broken.pitchShift, &broken.reverbMix, &broken.delayMix, &broken.delayFeedback,
          &broken.delayTime, &broken.filterCutoff, &broken.distortionMix, &broken.masterToneLiftDB,
          &broken.lowShelfGain, &broken.midPresenceDB, &broken.highShelfGain, &broken.postFXGain,
          &broken.stereoImport, &broken.stereoPads, &broken.importVolume}) {
        *field = geometryNaN;
    }
    EXPECT_EQ(chipTexts(broken), QStringList({"IMPORT→RACK"}));

    // Infinities pass the comparisons and show as texts instead of numbers.
    MixTags::Values endless;
    endless.delayFeedback = 0.0;
    endless.importVolume = -geometryInfinity;
    endless.importRate = geometryInfinity;
    endless.pitchShift = -geometryInfinity;
    endless.reverbMix = geometryInfinity;
    endless.masterToneLiftDB = geometryInfinity;
    endless.postFXGain = geometryInfinity;
    // The speed tag prints infinity as "inf"; every other tag shows dashes for a non-finite
    // number.
    EXPECT_EQ(chipTexts(endless),
              QStringList({"IMPORT→RACK", "IMP --%", "SPD×inf", "PT--st", "REV--", "LIFT--dB", "BUS--"}));
}

} // namespace
} // namespace vorlix
