/*
 * Fills rectangles and rounded-off bars straight into premultiplied ARGB32 pixels. fillBar turns a
 * logical rectangle into device pixels and splits it into pieces that do not overlap; fillRect
 * blends each piece row by row.
 */
#include "Vorlix/kit/PixelFill.h"

#include "Vorlix/kit/PixelKernels.h"

#include <algorithm>
#include <cmath>

namespace vorlix::PixelFill {

void fillRect(QImage& image, const QRect& area, const QColor& colour) {
    // Any other format is left untouched.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty()) {
        return;
    }
    const quint32 source = qPremultiply(colour.rgba());
    // Source over in 8 bits: each channel is scaled by keep / 255 and the premultiplied source
    // added. An opaque colour gives keep 0, which is a plain copy.
    const quint32 keep = 255 - qAlpha(source);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        auto* pixel = reinterpret_cast<quint32*>(image.scanLine(y)) + clipped.left();
        quint32* const end = pixel + clipped.width();
        if (keep == 0) {
            std::fill(pixel, end, source);
            continue;
        }
        for (; pixel != end; ++pixel) {
            *pixel = source + PixelKernels::multiplyChannels(*pixel, keep);
        }
    }
}

void fillBar(QImage& image, const QRectF& bar, const QColor& colour) {
    const qreal ratio = image.devicePixelRatio();
    const int left = static_cast<int>(std::lround(bar.left() * ratio));
    const int right = static_cast<int>(std::lround(bar.right() * ratio));
    const int top = static_cast<int>(std::lround(bar.top() * ratio));
    const int bottom = static_cast<int>(std::lround(bar.bottom() * ratio));
    // QRect corners are inclusive, hence the −1. A bar from 0 to 10 at ratio 2 covers device
    // pixels 0 to 19.
    const QRect pixels(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (pixels.isEmpty()) {
        return;
    }
    if (pixels.width() <= 2 || pixels.height() <= 2) {
        fillRect(image, pixels, colour);
        return;
    }
    // Top row without its end pixels, middle rows whole, bottom row without its ends, so no pixel
    // is blended twice.
    fillRect(image, pixels.adjusted(1, 0, -1, -(pixels.height() - 1)), colour);
    fillRect(image, pixels.adjusted(0, 1, 0, -1), colour);
    fillRect(image, pixels.adjusted(1, pixels.height() - 1, -1, 0), colour);
}

} // namespace vorlix::PixelFill
