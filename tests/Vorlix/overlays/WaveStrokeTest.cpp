/*
 * Checks WaveStroke::stroke, a hand-written line rasteriser, against two separate renderings of
 * the same polyline. The first rendering, plainStroke, works out distance-based coverage for every
 * pixel and must agree to within one level. The second, referenceStroke, is QPainter's antialiased
 * gradient-pen stroke and must agree more loosely at the edges and in total ink. compare reports
 * both the largest and the mean per-channel difference, and the ratio of summed alpha. Wave points
 * come from VorlixPerformModeOverlayView::wavePoints, shifted into the image. The last test covers
 * an empty point list and a single point drawn as a dot.
 */
#include "Vorlix/overlays/WaveStroke.h"
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlix {
namespace {

// What compare reports: largest is the biggest single-channel difference in 0..255, mean averages
// per channel over counted pixels, and inkRatio is ours' summed alpha over the reference's.
struct Difference {
    int largest = 0;
    double mean = 0.0;
    double inkRatio = 1.0;
};

// How far `ours` strays from `reference`, over the pixels either of them drew on.
Difference compare(const QImage& ours, const QImage& reference) {
    Difference difference;
    long long sum = 0;
    long long drawn = 0;
    double ourInk = 0.0;
    double referenceInk = 0.0;
    for (int y = 0; y < ours.height(); ++y) {
        // Scanlines are read as QRgb arrays sized from `ours` alone, so both images must be the
        // same size and in a 32-bit format.
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < ours.width(); ++x) {
            // Ink is summed over every pixel, including those skipped below, so it measures total
            // coverage.
            ourInk += qAlpha(a[x]);
            referenceInk += qAlpha(b[x]);
            // Only pixels that are equal and fully transparent are skipped, so untouched clear
            // background does not dilute the mean; on a tinted background every pixel counts, and
            // equal ones add zero.
            if (a[x] == b[x] && qAlpha(a[x]) == 0) {
                continue;
            }
            ++drawn;
            // The shifts pick the blue, green, red and alpha bytes of the 0xAARRGGBB value.
            for (const int shift : {0, 8, 16, 24}) {
                const int channel = std::abs(static_cast<int>((a[x] >> shift) & 0xff) -
                                             static_cast<int>((b[x] >> shift) & 0xff));
                difference.largest = std::max(difference.largest, channel);
                sum += channel;
            }
        }
    }
    // The sum covers four channels per counted pixel: one pixel differing by 2, 0, 0, 2 gives a
    // mean of 1.0. With nothing counted the mean is 0.
    difference.mean = drawn > 0 ? static_cast<double>(sum) / (4.0 * static_cast<double>(drawn)) : 0.0;
    // A reference with no ink reports 2.0 if ours has any, which fails any check near 1, and
    // reports 1.0 when both are empty.
    difference.inkRatio = referenceInk > 0.0 ? ourInk / referenceInk : (ourInk > 0.0 ? 2.0 : 1.0);
    return difference;
}

// The plain way to draw the same line: the painter's own antialiased stroke with a
// gradient pen, round joins and caps.
void referenceStroke(QImage& image, const QList<QPointF>& points, double width, const QColor& colour,
                     const std::array<double, 3>& opacities, double left, double right) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs along x only, so a pixel's opacity depends only on its column; beyond the
    // ends Qt pads with the end colours.
    QLinearGradient gradient(left, 0.0, right, 0.0);
    const auto at = [&colour](double opacity) {
        QColor faded = colour;
        // Each stop scales the colour's own alpha, so a translucent colour stays proportionally
        // fainter.
        faded.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
        return faded;
    };
    gradient.setColorAt(0.0, at(opacities[0]));
    gradient.setColorAt(0.5, at(opacities[1]));
    gradient.setColorAt(1.0, at(opacities[2]));
    // points.front() needs at least one point; every caller here passes one or more.
    QPainterPath path(points.front());
    for (qsizetype index = 1; index < points.size(); ++index) {
        path.lineTo(points[index]);
    }
    // Round caps and joins make ends and corners round, matching the distance-based coverage of
    // the other two renderings.
    painter.strokePath(path, QPen(QBrush(gradient), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// The stroke as its definition reads, pixel by pixel over the whole picture: each pixel
// takes the coverage of the nearest part of the line, rounded to a byte, in the gradient's
// colour at its column, laid over what is there.
void plainStroke(QImage& image, const QList<QPointF>& points, double width, const QColor& colour,
                 const std::array<double, 3>& opacities, double left, double right) {
    // A pixel centre within reach of the line gets coverage of reach minus distance, capped at 1.
    // With width 3.2 the reach is 2.1, so a centre at distance 1.7 gets 0.4, and one at 1.1 or
    // closer gets full coverage.
    const double reach = width / 2.0 + 0.5;
    QList<QPointF> ends = points;
    // A lone point is doubled into a zero-length segment, so the loop below still sees one segment
    // and lays a round dot.
    if (ends.size() == 1) {
        ends.push_back(ends.front());
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            // Starting at reach squared means a pixel farther than reach from every segment keeps
            // this value and is skipped below.
            double nearest = reach * reach;
            for (qsizetype index = 0; index + 1 < ends.size(); ++index) {
                const QPointF a = ends[index];
                const QPointF d = ends[index + 1] - a;
                const double length = QPointF::dotProduct(d, d);
                // t projects the centre onto the segment, clamped to its ends; a zero-length
                // segment uses its start.
                const double t =
                    length > 0.0 ? std::clamp(QPointF::dotProduct(centre - a, d) / length, 0.0, 1.0) : 0.0;
                const QPointF e = a + t * d - centre;
                nearest = std::min(nearest, QPointF::dotProduct(e, e));
            }
            if (nearest >= reach * reach) {
                continue;
            }
            // Coverage is rounded to a byte: 0.4 becomes 102/255.
            const double share = std::round(std::min(1.0, reach - std::sqrt(nearest)) * 255.0) / 255.0;
            // Position is 0 at left and 1 at right, clamped outside that span like the gradient's
            // padding.
            const double position = std::clamp((centre.x() - left) / (right - left), 0.0, 1.0);
            // Linear between the three stops, as the gradient is: at position 0.25 with opacities
            // 0.2, 0.7, 0.15 this gives 0.2 + 0.5 × 0.5 = 0.45.
            const double opacity =
                position < 0.5 ? opacities[0] + (opacities[1] - opacities[0]) * position * 2.0
                               : opacities[1] + (opacities[2] - opacities[1]) * (position * 2.0 - 1.0);
            const double a = colour.alphaF() * opacity * share;
            const QRgb below = image.pixel(x, y);
            // Source-over in premultiplied form, new = source·a + under·(1−a), rounded half up;
            // alpha uses a source of 1. With a = 0.5, source 1.0 and under 0: 127.5 + 0.5 gives
            // 128.
            const auto channel = [a](double source, int under) {
                return std::clamp(static_cast<int>(source * a * 255.0 + under * (1.0 - a) + 0.5), 0, 255);
            };
            image.setPixel(x, y,
                           qRgba(channel(colour.redF(), qRed(below)), channel(colour.greenF(), qGreen(below)),
                                 channel(colour.blueF(), qBlue(below)), channel(1.0, qAlpha(below))));
        }
    }
}

// Worked out column by column around the line only, the stroke lays what its definition
// does, to a level: waves at one and two pixels a point, a steep zigzag, a line running off
// every edge, a translucent colour and a lone point.
TEST(WaveStroke, EachPixelTakesTheCoverageOfTheNearestPartOfTheLine) {
    struct Case {
        const char* name;
        QList<QPointF> points;
        double width;
        QColor colour;
        QColor background;
    };
    // Points come from a 300-point-wide frame scaled to device pixels, then shifted by (6, 4)
    // points.
    const auto wave = [](double phase, double scale) {
        const QSizeF frame(300.0 * scale, VorlixPerformModeOverlayView::waveHeight * scale);
        QList<QPointF> points = VorlixPerformModeOverlayView::wavePoints(phase, 2.2, 0.45, 1.0, frame);
        for (QPointF& point : points) {
            point += QPointF(6.0, 4.0) * scale;
        }
        return points;
    };
    // The doubled wave also doubles its width; "off every edge" puts points outside the image, so
    // clipping at all four sides is covered.
    const Case cases[] = {
        {"wave", wave(7.9, 1.0), 3.2, QColor(40, 220, 240), Qt::transparent},
        {"wave, two pixels a point", wave(123.4, 2.0), 6.4, QColor(40, 220, 240), QColor(10, 8, 16, 199)},
        {"steep zigzag",
         {{10, 10}, {12, 110}, {14.5, 12}, {40, 100}, {41, 100.5}, {90, 20}},
         3.2,
         QColor(250, 120, 10),
         QColor(10, 8, 16, 199)},
        {"off every edge",
         {{-20, 60}, {60, -15}, {150, 150}, {330, 70}},
         5.0,
         QColor(40, 220, 240),
         Qt::transparent},
        {"translucent", wave(1.3, 1.0), 3.2, QColor(200, 60, 255, 140), QColor(10, 8, 16, 199)},
        {"a point", {{50.3, 60.6}}, 7.0, Qt::white, Qt::transparent},
    };
    // Opacity rises to the middle and falls to a different level on the right, so the two halves
    // of the gradient differ.
    const std::array<double, 3> opacities{0.2, 0.7, 0.15};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Widths above 6, the doubled wave and the point, get the larger image.
        const QSize size = c.width > 6.0 ? QSize(630, 260) : QSize(320, 136);
        QImage ours(size, QImage::Format_ARGB32_Premultiplied);
        ours.fill(c.background);
        // A copy, so both renderings start from identical pixels.
        QImage plain = ours.copy();
        WaveStroke::stroke(ours, c.points, c.width, c.colour, opacities, 6.0, size.width() - 8.0);
        plainStroke(plain, c.points, c.width, c.colour, opacities, 6.0, size.width() - 8.0);
        const Difference difference = compare(ours, plain);
        // Rounding may cost at most one level per channel, and total ink must match within 0.1%.
        EXPECT_LE(difference.largest, 1);
        EXPECT_NEAR(difference.inkRatio, 1.0, 0.001);
        QImage untouched(size, QImage::Format_ARGB32_Premultiplied);
        untouched.fill(c.background);
        // Guards against both renderers drawing nothing, which would also pass the checks above.
        EXPECT_GT(compare(ours, untouched).largest, 40) << "nothing drawn";
    }
}

// The flash's waves, laid by the processor, look as the painter's stroke of them does:
// the same pixels within a small difference at the antialiased edges, and the same ink.
TEST(WaveStroke, AWaveLooksAsThePaintersStrokeOfIt) {
    struct Case {
        const char* name;
        double phase;
        double speed;
        double amplitude;
        double intensity;
        double scale; // device pixels per point
        QColor background;
    };
    const Case cases[] = {
        {"back layer, quiet", 0.0, 1.0, 0.85, 0.2, 1.0, Qt::transparent},
        {"middle layer, full", 1.3, 1.6, 0.65, 1.0, 1.0, Qt::transparent},
        {"front layer, full", 7.9, 2.2, 0.45, 1.0, 1.0, QColor(10, 8, 16, 199)},
        {"front layer, two pixels a point", 123.4, 2.2, 0.45, 0.7, 2.0, QColor(10, 8, 16, 199)},
    };
    const QColor colour(40, 220, 240);
    const std::array<double, 3> opacities{0.2, 0.7, 0.15};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is 520 points wide, placed at (9, 7) in a 540 × 136 image, which leaves an
        // 11-point margin on the right at scale 1.
        const QSizeF frame(520.0 * c.scale, VorlixPerformModeOverlayView::waveHeight * c.scale);
        QList<QPointF> points =
            VorlixPerformModeOverlayView::wavePoints(c.phase, c.speed, c.amplitude, c.intensity, frame);
        const QPointF origin(9.0 * c.scale, 7.0 * c.scale);
        for (QPointF& point : points) {
            point += origin;
        }
        const QSize size = (QSizeF(540, 136) * c.scale).toSize();
        QImage ours(size, QImage::Format_ARGB32_Premultiplied);
        ours.fill(c.background);
        QImage reference = ours.copy();
        // The corner is sampled before drawing, so the checks below compare against the true
        // background value.
        const QRgb untouched = ours.pixel(0, 0);
        const double width = VorlixPerformModeOverlayView::waveLineWidth * c.scale;
        WaveStroke::stroke(ours, points, width, colour, opacities, origin.x(), origin.x() + frame.width());
        referenceStroke(reference, points, width, colour, opacities, origin.x(), origin.x() + frame.width());

        const Difference difference = compare(ours, reference);
        // A lone edge pixel may differ by a quarter of its colour; on average they agree
        // to a level or two.
        EXPECT_LE(difference.largest, 72);
        EXPECT_LE(difference.mean, 2.0);
        // Total ink may differ by at most 3%.
        EXPECT_NEAR(difference.inkRatio, 1.0, 0.03);
        // Nothing drawn beyond the line's reach: the corners stay as they were.
        EXPECT_EQ(ours.pixel(0, 0), untouched);
        EXPECT_EQ(ours.pixel(size.width() - 1, size.height() - 1), untouched);
    }
}

TEST(WaveStroke, APointLaysARoundDotAndNothingLaysNothing) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty list must leave the image untouched.
    WaveStroke::stroke(image, {}, 3.2, Qt::white, {1.0, 1.0, 1.0}, 0.0, 40.0);
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);

    // One point of width 6 should match a filled circle of radius 3, half the width.
    WaveStroke::stroke(image, {QPointF(20.0, 20.0)}, 6.0, Qt::white, {1.0, 1.0, 1.0}, 0.0, 40.0);
    QImage reference(40, 40, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(20.0, 20.0), 3.0, 3.0);
    }
    const Difference difference = compare(image, reference);
    // The edge of a dot is looser than a line's, both per pixel and in ink (8%).
    EXPECT_LE(difference.largest, 64);
    EXPECT_NEAR(difference.inkRatio, 1.0, 0.08);
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 255);
    // The centre of (20, 26) lies 6.5 below the point, beyond the reach of 3.5, so it stays clear.
    EXPECT_EQ(image.pixelColor(20, 26).alpha(), 0);
}

} // namespace
} // namespace vorlix
