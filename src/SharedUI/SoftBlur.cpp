/*
 * Approximates a Gaussian blur with three box passes, each run over rows and then columns of
 * premultiplied ARGB pixels, and builds rounded-rectangle shadow sprites from it.
 * roundedRectShadow paints the shape into a transparent image padded by blurExtent, blurs it in
 * device pixels and keeps the result in a static cache keyed on every parameter.
 * drawRoundedRectShadow draws that sprite shifted so the shape sits inside the padding, and
 * shadowMargins reports the room the same geometry needs.
 */
#include "SharedUI/SoftBlur.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace SharedUI {

namespace {

// Box widths whose three passes approach a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma) {
    constexpr int passes = 3;
    // For sigma 2, ideal is sqrt(17), about 4.12, so lower becomes 3 once made odd and upper is 5.
    // m is 1.5, rounded to 2, so two passes use width 3 and one uses width 5, giving radii 1, 1
    // and 2.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        lower -= 1;
    }
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                     (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < passes; ++i) {
        radii[static_cast<std::size_t>(i)] = ((i < lowerCount ? lower : upper) - 1) / 2;
    }
    return radii;
}

// One box pass over `count` pixels `stride` apart in `source`, into consecutive `target` pixels.
void boxLine(const quint32* source, quint32* target, int count, int stride, int radius) {
    // The sums are divided by the full window even near the ends, where missing pixels count as
    // zero, which fades edges to transparent. Adding half before dividing rounds to nearest.
    const quint32 window = static_cast<quint32>(2 * radius + 1);
    quint32 sums[4] = {0, 0, 0, 0};
    auto add = [&sums](quint32 pixel) {
        sums[0] += pixel & 0xff;
        sums[1] += (pixel >> 8) & 0xff;
        sums[2] += (pixel >> 16) & 0xff;
        sums[3] += pixel >> 24;
    };
    auto remove = [&sums](quint32 pixel) {
        sums[0] -= pixel & 0xff;
        sums[1] -= (pixel >> 8) & 0xff;
        sums[2] -= (pixel >> 16) & 0xff;
        sums[3] -= pixel >> 24;
    };
    // Primes the window with pixels 0 to radius - 1. Each step then adds pixel i + radius, writes
    // the average of i - radius to i + radius, and drops pixel i - radius.
    for (int i = 0; i < std::min(radius, count); ++i) {
        add(source[i * stride]);
    }
    const quint32 half = window / 2;
    for (int i = 0; i < count; ++i) {
        const int entering = i + radius;
        if (entering < count) {
            add(source[entering * stride]);
        }
        // Each byte channel is averaged separately and packed back into its own position.
        target[i] = ((sums[0] + half) / window) | (((sums[1] + half) / window) << 8) |
                    (((sums[2] + half) / window) << 16) | (((sums[3] + half) / window) << 24);
        const int leaving = i - radius;
        if (leaving >= 0) {
            remove(source[leaving * stride]);
        }
    }
}

} // namespace

double blurSigma(double radius) {
    // A radius of r points is a sigma of r / 2, and negative radii give no blur.
    return std::max(0.0, radius) / 2.0;
}

int blurExtent(double radius) {
    // A radius of 8 gives sigma 4 and an extent of 12.
    return static_cast<int>(std::ceil(3.0 * blurSigma(radius)));
}

void blurImage(QImage& image, double sigma) {
    // A sigma of 0.2 or less, or NaN, which fails the comparison, leaves the image as it is.
    if (image.isNull() || !(sigma > 0.2) || !std::isfinite(sigma)) {
        return;
    }
    // Premultiplied channels can be averaged independently without colour bleeding in from
    // transparent pixels.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int width = image.width();
    const int height = image.height();
    // The row stride is counted in pixels rather than bytes.
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<quint32*>(image.bits());
    // Each line is blurred into this scratch buffer and copied back, because averaging in place
    // would feed already-blurred pixels into the window.
    std::vector<quint32> line(static_cast<std::size_t>(std::max(width, height)));
    for (const int radius : boxRadii(sigma)) {
        // A radius of zero would change nothing, so that pass is skipped.
        if (radius <= 0) {
            continue;
        }
        for (int y = 0; y < height; ++y) {
            quint32* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            boxLine(row, line.data(), width, 1, radius);
            std::copy_n(line.data(), width, row);
        }
        for (int x = 0; x < width; ++x) {
            quint32* column = pixels + x;
            boxLine(column, line.data(), height, stride, radius);
            for (int y = 0; y < height; ++y) {
                column[static_cast<std::ptrdiff_t>(y) * stride] = line[static_cast<std::size_t>(y)];
            }
        }
    }
}

QImage roundedRectShadow(const QSizeF& size, double cornerRadius, double blurRadius, const QColor& colour,
                         qreal devicePixelRatio) {
    // A few dozen sprites at most: every card size and shadow a host shows.
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2 r%3 b%4 %5 @%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(blurRadius)
                            .arg(colour.rgba(), 8, 16)
                            .arg(devicePixelRatio);
    if (const QImage* cached = cache.object(key)) {
        return *cached;
    }
    const int extent = blurExtent(blurRadius);
    // A 100 × 50 shape with blur radius 8 at ratio 2 is padded by 12 points on each side and
    // becomes a 248 × 148 pixel image. The image is never smaller than 1 × 1.
    const QSize pixels((QSizeF(size.width() + 2 * extent, size.height() + 2 * extent) * devicePixelRatio)
                           .toSize()
                           .expandedTo(QSize(1, 1)));
    QImage sprite(pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    {
        QPainter painter(&sprite);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(extent, extent), size), cornerRadius, cornerRadius);
        painter.fillPath(shape, colour);
    }
    // The blur works in device pixels, so sigma is scaled by the ratio. Setting the ratio on the
    // image then makes it draw at its logical size.
    blurImage(sprite, blurSigma(blurRadius) * devicePixelRatio);
    sprite.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, new QImage(sprite));
    return sprite;
}

QMargins shadowMargins(double blurRadius, double offset) {
    const int extent = blurExtent(blurRadius);
    const int down = static_cast<int>(std::ceil(std::max(0.0, offset)));
    // The shadow moves down, so the top margin shrinks and the bottom margin grows: blur radius 8
    // and offset 3 give 12, 9, 12, 15 for left, top, right and bottom.
    return {extent, std::max(0, extent - down), extent, extent + down};
}

void drawRoundedRectShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double blurRadius,
                           double offset, const QColor& colour, qreal devicePixelRatio) {
    const double extent = blurExtent(blurRadius);
    // The sprite's top-left lies extent points up and left of the shape, then moves down by
    // offset.
    painter.drawImage(shape.topLeft() + QPointF(-extent, offset - extent),
                      roundedRectShadow(shape.size(), cornerRadius, blurRadius, colour, devicePixelRatio));
}

} // namespace SharedUI
