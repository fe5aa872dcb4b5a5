#include "Vorlix/overlays/SoftDiscCanvas.h"

#include "Vorlix/support/PictureCompare.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorlix {
namespace {

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

QImage picture(const SoftDiscCanvas& canvas, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas.writeTo(image);
    return image;
}

// Every pixel of a blurred disc, wherever it sits on the canvas (cut by an edge, on a
// fraction of a pixel, on widths that leave the wide kernels a remainder), follows the
// blurred disc's profile in its colour, and nothing is drawn beyond its reach.
TEST(SoftDiscCanvas, ADiscFollowsTheBlurredProfileToItsReachAndStopsAtTheEdges) {
    struct Case {
        QRect area;
        QPointF centre;
        double radius;
        double deviation;
    };
    const Case cases[] = {
        {{0, 0, 61, 47}, {30.3, 22.7}, 12.0, 2.5},    // whole, full middle and rim
        {{10, 5, 40, 33}, {12.0, 9.5}, 15.0, 3.0},    // cut by the top and left edges
        {{0, 0, 37, 29}, {36.9, 28.2}, 9.0, 1.0},     // cut by the bottom and right edges
        {{0, 0, 23, 23}, {11.5, 11.5}, 2.0, 3.75},    // all blur: no full middle
        {{-20, -7, 67, 19}, {13.25, 2.0}, 30.0, 2.0}, // wider than tall, off the origin
    };
    const QColor colour(40, 200, 120);
    const double opacity = 0.6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " deviation " << c.deviation);
        SoftDiscCanvas canvas;
        canvas.reset(c.area);
        QColor faded = colour;
        faded.setAlphaF(static_cast<float>(opacity));
        canvas.addDisc(c.centre, c.radius, c.deviation, faded);

        // The canvas writes at its own place: what falls left of or above the picture is cut.
        const QImage image = picture(canvas, QSize(c.area.right() + 1, c.area.bottom() + 1));
        const QRect shown = c.area & image.rect();
        int checked = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            for (int x = shown.left(); x <= shown.right(); ++x) {
                const double distance = std::hypot(x + 0.5 - c.centre.x(), y + 0.5 - c.centre.y());
                const double t = (c.radius - distance) / c.deviation;
                const double share = t <= -SoftDiscCanvas::reachDeviations  ? 0.0
                                     : t >= SoftDiscCanvas::reachDeviations ? 1.0
                                                                            : normalCdf(t);
                const double expected = 255.0 * opacity * share;
                const QRgb pixel = image.pixel(x, y);
                ASSERT_NEAR(qAlpha(pixel), expected, 1.6) << "at " << x << ", " << y;
                ASSERT_NEAR(qRed(pixel), expected * colour.redF(), 1.6) << "at " << x << ", " << y;
                ASSERT_NEAR(qGreen(pixel), expected * colour.greenF(), 1.6) << "at " << x << ", " << y;
                ASSERT_NEAR(qBlue(pixel), expected * colour.blueF(), 1.6) << "at " << x << ", " << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
        // Nothing outside the canvas's area is touched.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!c.area.contains(x, y)) {
                    ASSERT_EQ(image.pixel(x, y), 0u) << "at " << x << ", " << y;
                }
            }
        }
    }
}

// A later disc lies over an earlier one as one translucent colour over another.
TEST(SoftDiscCanvas, ALaterDiscLiesOverAnEarlierOne) {
    SoftDiscCanvas canvas;
    canvas.reset(QRect(0, 0, 40, 40));
    canvas.addDisc({20, 20}, 15, 1, QColor(255, 0, 0, 128));
    canvas.addDisc({20, 20}, 15, 1, QColor(0, 0, 255, 64));
    const QRgb middle = picture(canvas, {40, 40}).pixel(20, 20);
    const double blue = 64 / 255.0;
    const double red = 128 / 255.0;
    EXPECT_NEAR(qAlpha(middle), 255 * (blue + red * (1 - blue)), 1.0);
    EXPECT_NEAR(qRed(middle), 255 * red * (1 - blue), 1.0);
    EXPECT_NEAR(qBlue(middle), 255 * blue, 1.0);
    EXPECT_EQ(qGreen(middle), 0);
}

// Scaled up in one pass, the canvas gives what a painter's smooth scaling of its picture
// gives, over widths that leave the wide kernels a remainder and up to every edge; where
// hard-edged discs lie apart, with clear rows and columns around them, up to their last
// pixels and clear between them. One canvas serves every case, as a frame after another.
TEST(SoftDiscCanvas, ScalingUpMatchesThePaintersSmoothScaling) {
    struct Disc {
        QPointF centre;
        double radius;
        double deviation;
        QColor colour;
    };
    const auto spread = [](QSize size) {
        return std::vector<Disc>{
            {{size.width() * 0.3, size.height() * 0.4}, 6, 2, QColor(250, 120, 10, 200)},
            {{size.width() * 0.8, size.height() * 0.7}, 4, 1.5, QColor(20, 200, 250, 150)},
            {{0.0, 0.0}, 3, 1, QColor(255, 255, 255, 255)},
        };
    };
    const struct {
        QSize size;
        std::vector<Disc> discs;
    } cases[] = {
        {{37, 21}, spread({37, 21})},
        {{64, 16}, spread({64, 16})},
        {{5, 3}, spread({5, 3})},
        // The last pixel a disc reaches is half covered: a block cut short would show.
        {{48, 30},
         {{{10.5, 8.5}, 3, 0.2, QColor(250, 120, 10, 255)},
          {{36.5, 22.5}, 2, 0.2, QColor(20, 200, 250, 200)},
          {{24.0, 27.0}, 1.5, 0.25, QColor(255, 255, 255, 255)}}},
        {{48, 30}, {{{47.5, 0.5}, 2, 0.2, QColor(255, 255, 255, 255)}}},
        {{48, 30}, {}},
    };
    SoftDiscCanvas canvas;
    for (const auto& testCase : cases) {
        const QSize size = testCase.size;
        SCOPED_TRACE(testing::Message()
                     << size.width() << " x " << size.height() << ", " << testCase.discs.size() << " discs");
        canvas.reset(QRect(QPoint(), size));
        for (const Disc& disc : testCase.discs) {
            canvas.addDisc(disc.centre, disc.radius, disc.deviation, disc.colour);
        }
        const QImage small = picture(canvas, size);

        QImage painted(size * 4, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(), QSizeF(size * 4)), small);
        }
        // Larger than needed: only the scaled area is written.
        QImage scaled(size * 4 + QSize(3, 2), QImage::Format_ARGB32_Premultiplied);
        scaled.fill(0xdeadbeef);
        canvas.writeScaledTo(scaled, 4);
        for (int y = 0; y < scaled.height(); ++y) {
            for (int x = 0; x < scaled.width(); ++x) {
                const QRgb pixel = scaled.pixel(x, y);
                if (x >= painted.width() || y >= painted.height()) {
                    ASSERT_EQ(pixel, 0xdeadbeefu) << "at " << x << ", " << y;
                    continue;
                }
                const QRgb expected = painted.pixel(x, y);
                for (const int shift : {24, 16, 8, 0}) {
                    ASSERT_NEAR((pixel >> shift) & 0xff, (expected >> shift) & 0xff, 3)
                        << "at " << x << ", " << y << ", bits from " << shift;
                }
                ASSERT_LE(qRed(pixel), qAlpha(pixel));
            }
        }
    }
}

// Laid over a picture only across what its discs reached, the scaled canvas leaves the
// picture as laying all of it does, and laid within a part of the picture, that part as
// laying all of it does and the rest untouched: discs far apart on one row and on rows of
// their own, a disc cut by the canvas's edges, bands cut short by the canvas's last rows, a
// canvas with nothing on it, and a scaled picture larger than the canvas.
TEST(SoftDiscCanvas, LayingOnlyWhatDiscsReachedLeavesThePictureAsLayingItAll) {
    struct Disc {
        QPointF centre;
        double radius;
        double deviation;
        QColor colour;
    };
    const struct {
        const char* name;
        QRect area;
        std::vector<Disc> discs;
        QRect within; // in the picture's pixels
    } cases[] = {
        {"apart on one row",
         {3, 2, 90, 20},
         {{{10, 10}, 3, 1, Qt::red}, {{80, 11}, 4, 1.5, QColor(0, 0, 255, 180)}},
         {30, 20, 300, 45}},
        {"rows of their own",
         {0, 0, 60, 70},
         {{{12, 6}, 3, 0.8, QColor(250, 120, 10, 220)}, {{47, 60}, 5, 1.2, QColor(20, 200, 250, 150)}},
         {190, 37, 41, 211}},
        {"cut by the edges",
         {5, 4, 41, 37},
         {{{5.5, 40.0}, 9, 2, Qt::white}, {{45.5, 4.5}, 6, 1, Qt::green}},
         {0, 100, 400, 300}},
        {"nothing", {0, 0, 30, 30}, {}, {0, 0, 50, 50}},
    };
    SoftDiscCanvas canvas;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        canvas.reset(testCase.area);
        for (const Disc& disc : testCase.discs) {
            canvas.addDisc(disc.centre, disc.radius, disc.deviation, disc.colour);
        }
        const QPoint at(7, 5);
        const QSize size = testCase.area.size() * 4 + QSize(20, 16);
        // A background of every level, so that a pixel laid twice or left out shows.
        QImage background(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                background.setPixel(x, y, qRgba((x * 7) % 256, (y * 5) % 256, (x + y) % 256, 255));
            }
        }
        QImage scaled(testCase.area.size() * 4 + QSize(9, 6), QImage::Format_ARGB32_Premultiplied);
        canvas.writeScaledTo(scaled, 4);
        QImage reference = background.copy();
        {
            QPainter painter(&reference);
            painter.drawImage(at, scaled, QRect(QPoint(), testCase.area.size() * 4));
        }
        QImage laid = background.copy();
        QImage laidWithin = background.copy();
        {
            QPainter painter(&laid);
            canvas.layScaled(painter, at, scaled, 4, laid.rect());
            QPainter within(&laidWithin);
            canvas.layScaled(within, at, scaled, 4, testCase.within);
        }
        // The background is opaque, so its colours alone tell.
        EXPECT_EQ(test::largestDifference(laid, reference), 0);
        EXPECT_EQ(laid == background, testCase.discs.empty());
        QImage expectedWithin = background.copy();
        {
            QPainter painter(&expectedWithin);
            const QRect part = testCase.within & expectedWithin.rect();
            painter.drawImage(part.topLeft(), reference.copy(part));
        }
        EXPECT_EQ(test::largestDifference(laidWithin, expectedWithin), 0);
    }
}

} // namespace
} // namespace vorlix
