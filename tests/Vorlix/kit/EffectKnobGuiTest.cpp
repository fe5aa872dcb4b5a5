/*
 * Tests the effect knobs. A plain FXControl shows a value as a ring clamped to 0..1 and as a
 * truncated percentage readout. An FXControlWithDisplay shows where a value falls in a
 * lower..upper range and uses the caller's text as its readout. Showing a value must never emit
 * valueMoved or round it, while dragging the embedded TintedSlider emits only hundredths of the
 * range. Rendering onto black and sampling points on the ring checks that the lit arc runs
 * clockwise from the top in the accent colour.
 */
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/FXControl.h"
#include "Vorlix/kit/FXControlWithDisplay.h"
#include "Vorlix/kit/TintedSlider.h"

#include "support/TestSupport.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vorlix {
namespace {

// NaN and the infinities feed the non-finite cases below, where the knobs must still produce a
// readout and a ring fraction inside 0..1.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(FXControl, RingIsTheValueAndReadoutItsTruncatedPercent) {
    FXControl knob(QStringLiteral("REVERB"), Color::named(NamedColor::blue), QStringLiteral("waveform"));
    // The ring is clamped to 0..1, so 1.3 gives 1.0 and -0.2 gives 0.0, but the readout is not
    // clamped: it shows 130% and -20%. The percent is truncated, not rounded: 0.659 gives 65%,
    // 0.999 gives 99% and 0.29 gives 28%.
    const struct {
        double value;
        double fraction;
        const char* readout;
    } cases[] = {
        {0.0, 0.0, "0%"},      {1.0, 1.0, "100%"},    {0.5, 0.5, "50%"},
        {0.999, 0.999, "99%"}, {0.659, 0.659, "65%"}, {0.29, 0.29, "28%"},
        {0.004, 0.004, "0%"},  {1.3, 1.0, "130%"},    {-0.2, 0.0, "-20%"},
    };
    for (const auto& testCase : cases) {
        knob.setValue(testCase.value);
        EXPECT_DOUBLE_EQ(knob.ringFraction(), testCase.fraction) << testCase.value;
        EXPECT_EQ(knob.readout(), QString::fromLatin1(testCase.readout)) << testCase.value;
    }
}

TEST(FXControl, NonFiniteValuesStillGiveAReadoutAndARing) {
    FXControl knob(QStringLiteral("DELAY"), Color::named(NamedColor::green), QStringLiteral("timer"));
    // A widget sized to its hint gives grab() something real to paint, so painting a non-finite
    // value is exercised as well.
    knob.resize(knob.sizeHint());
    for (const double value : {notANumber, infinity, -infinity}) {
        knob.setValue(value);
        EXPECT_FALSE(knob.readout().isEmpty()) << value;
        // A readout starting with '%' would mean the number in front of it came out empty.
        EXPECT_FALSE(knob.readout().startsWith(QLatin1Char('%'))) << value;
        const double fraction = knob.ringFraction();
        EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0) << value;
        EXPECT_FALSE(knob.grab().isNull());
    }
}

TEST(FXControlWithDisplay, RingIsThePlaceInTheRangeAndTheReadoutIsTheOwnersText) {
    // The expected fraction is (value - lower) / (upper - lower), clamped to 0..1. For example,
    // 1.0 over 0.5..2 gives 0.5 / 1.5 = 1/3, and 0.3 over 0.05..1.25 gives 0.25 / 1.2. An empty
    // range such as 1..1 and a NaN value both expect 0, and each infinity expects the matching
    // end.
    const struct {
        double lower, upper, value, fraction;
    } cases[] = {
        {-12, 12, 0, 0.5},        {-12, 12, -12, 0.0},
        {-12, 12, 12, 1.0},       {-1, 1, 0, 0.5},
        {0.5, 2, 1.0, 1.0 / 3.0}, {0.05, 1.25, 0.3, 0.25 / 1.2},
        {-6, 6, 7, 1.0},          {-6, 6, -7, 0.0},
        {1, 1, 1, 0.0},           {-12, 12, notANumber, 0.0},
        {-12, 12, infinity, 1.0}, {0.5, 2, -infinity, 0.0},
    };
    for (const auto& testCase : cases) {
        // A fresh knob is built for each case because the range is fixed at construction.
        FXControlWithDisplay knob(QStringLiteral("BASS"), testCase.lower, testCase.upper,
                                  Color::named(NamedColor::brown), QStringLiteral("speaker.wave.1"));
        knob.setValue(testCase.value, QStringLiteral("<b>7</b> dB"));
        // A tolerance is used because the fraction comes from a division; 1/3, for instance,
        // cannot be matched exactly.
        EXPECT_NEAR(knob.ringFraction(), testCase.fraction, 1e-12)
            << testCase.value << " over " << testCase.lower << "..." << testCase.upper;
        EXPECT_EQ(knob.readout(), QStringLiteral("<b>7</b> dB")) << "the knob neither formats nor adds units";
    }
}

// setValue must store each value exactly and pass it unchanged to the slider. That holds even for
// 2.0, which lies beyond 1.25, and for values off the 0.01 grid. No valueMoved may be emitted, so
// displaying a value never writes it back.
TEST(EffectKnob, ShowingAValueNeverWritesItBackNorSnapsItToTheGrid) {
    FXControlWithDisplay knob(QStringLiteral("DLY TIME"), 0.05, 1.25, Color::named(NamedColor::mint),
                              QStringLiteral("timer"));
    knob.resize(knob.sizeHint());
    QSignalSpy moved(&knob, &EffectKnob::valueMoved);
    for (const double value : {0.3333333, 0.05, 1.25, 0.123456789, 2.0}) {
        knob.setValue(value, QStringLiteral("x"));
        EXPECT_EQ(knob.value(), value);
        EXPECT_EQ(knob.slider()->value(), value);
    }
    EXPECT_EQ(moved.count(), 0);
}

TEST(EffectKnob, TheSliderOffersOnlyTheHundredthsOfItsRange) {
    FXControlWithDisplay knob(QStringLiteral("DLY TIME"), 0.05, 1.25, Color::named(NamedColor::mint),
                              QStringLiteral("timer"));
    knob.resize(knob.sizeHint());
    // The knob is shown so that the simulated mouse events reach a visible slider.
    knob.show();
    knob.setValue(0.6, QStringLiteral("0.60s"));
    // The spy is attached after setValue, so only the drag's emissions are counted.
    QSignalSpy moved(&knob, &EffectKnob::valueMoved);
    TintedSlider* slider = knob.slider();
    // The drag below runs from x = 0 to the slider's width, so a width of sliderWidth means it
    // crosses the whole track.
    EXPECT_EQ(slider->width(), EffectKnob::sliderWidth);
    // A drag from the track's left end across to its right end, three pixels at a time.
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(0, y));
    for (int x = 3; x <= slider->width(); x += 3) {
        QTest::mouseMove(slider, QPoint(x, y));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width(), y));
    // More than 20 emissions are required so that the grid check covers many positions, not just
    // one or two.
    ASSERT_GT(moved.count(), 20);
    for (const QList<QVariant>& move : moved) {
        const double value = move.at(0).toDouble();
        EXPECT_GE(value, 0.05);
        EXPECT_LE(value, 1.25);
        // Exactly the hundredth, as a reader of the value would write it.
        EXPECT_EQ(value, std::round(value * 100.0) / 100.0) << value;
    }
    // The drag starts at the left end and finishes at the right end, so the range's ends must come
    // out exactly as 0.05 and 1.25.
    EXPECT_EQ(moved.first().at(0).toDouble(), 0.05);
    EXPECT_EQ(moved.last().at(0).toDouble(), 1.25);
}

// The colour of the ring at `fraction` of its way round, clockwise from 12 o'clock.
QColor ringPixel(const QImage& image, const EffectKnob& knob, double fraction) {
    const QPointF centre = knob.ringFrame().center();
    const double radius = EffectKnob::ringDiameter / 2.0;
    // The angle grows clockwise from 12 o'clock. Fraction 0.25 gives pi/2, so x = centre + radius
    // and y = centre, which is the 3 o'clock point. The y coordinate subtracts the cosine because
    // screen y grows downward. The point is scaled by the image's device pixel ratio before the
    // pixel is read.
    const double angle = fraction * 2.0 * std::numbers::pi;
    const QPointF point(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle));
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor((point * ratio).toPoint());
}

// Compares red, green and blue, each within the tolerance; alpha is ignored.
bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

TEST(EffectKnob, TheValueArcRunsClockwiseFromTheTopInTheAccentColour) {
    const QColor blue = Color::named(NamedColor::blue);
    FXControl knob(QStringLiteral("REVERB"), blue, QStringLiteral("waveform"));
    knob.resize(knob.sizeHint());
    const struct {
        double value;
        const char* file;
    } cases[] = {{0.0, "fx-knob-empty.png"}, {0.5, "fx-knob-half.png"}, {1.0, "fx-knob-full.png"}};
    for (const auto& testCase : cases) {
        knob.setValue(testCase.value);
        // On black, as the deck's dark background would be.
        QImage image(knob.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        knob.render(&image);
        // Saves the rendering as a screenshot so the knob can be inspected by eye.
        image.save(test::screenshotPath(QString::fromLatin1(testCase.file)));
        // The sample points avoid 0, 0.5 and 1 exactly, so each one lies clearly on one side of
        // the arc's end for the values 0, 0.5 and 1.
        for (const double along : {0.06, 0.25, 0.45, 0.55, 0.75, 0.94}) {
            const QColor pixel = ringPixel(image, knob, along);
            if (along < testCase.value) {
                EXPECT_TRUE(near(pixel, blue, 6)) << "lit at " << along << " for " << testCase.value;
            } else {
                // The background ring: white at 10 % over black, apart from the arc's glow.
                EXPECT_LT(pixel.red() + pixel.green(), 120)
                    << "dark at " << along << " for " << testCase.value;
                // White at 10 % over black is about 25 per channel, so a red above 14 shows that
                // the background ring is drawn and not left black.
                EXPECT_GT(pixel.red(), 14) << "the background ring at " << along;
            }
        }
        // Inside and outside the ring stays unlit.
        const QPoint centre = (knob.ringFrame().center() * image.devicePixelRatio()).toPoint();
        // A point 20 pixels right of and below the ring's centre must not come close to the accent
        // blue.
        EXPECT_FALSE(near(image.pixelColor(centre + QPoint(20, 20)), blue, 40));
    }
}

} // namespace
} // namespace vorlix
