/*
 * Makes blurred glow sprites and caches up to capacity of them under a key of shape, size, colour,
 * radius and device pixel ratio. drawMask() is the one path into the cache: on a miss it paints a
 * padded alpha mask, blurs and tints it with renderGlow(), and stores the result;
 * drawRoundedRect() and drawImage() only supply a key and a painter callback.
 */
#include "Vorlix/kit/GlowSprites.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlix {

namespace {

// One pass of a box blur along rows or columns; zeros stand for the transparent
// surroundings on both sides.
void boxBlurPass(QImage& mask, int radius, bool alongRows) {
    // Along rows a line is one scanline of adjacent bytes; along columns the two steps swap, so
    // one loop serves both directions.
    const int lines = alongRows ? mask.height() : mask.width();
    const int length = alongRows ? mask.width() : mask.height();
    const qsizetype lineStep = alongRows ? mask.bytesPerLine() : 1;
    const qsizetype pixelStep = alongRows ? 1 : mask.bytesPerLine();
    uchar* const pixels = mask.bits();
    const int window = 2 * radius + 1;
    // The line is copied into a buffer padded with radius zeros on each side, so the window reads
    // past both ends and writes never touch values still to be read.
    std::vector<int> source(static_cast<std::size_t>(length + 2 * radius + 1), 0);
    for (int line = 0; line < lines; ++line) {
        uchar* const first = pixels + line * lineStep;
        for (int index = 0; index < length; ++index) {
            source[static_cast<std::size_t>(index + radius)] = first[index * pixelStep];
        }
        int sum = 0;
        for (int index = 0; index < 2 * radius; ++index) {
            sum += source[static_cast<std::size_t>(index)];
        }
        for (int index = 0; index < length; ++index) {
            sum += source[static_cast<std::size_t>(index + 2 * radius)];
            first[index * pixelStep] = static_cast<uchar>((sum + window / 2) / window);
            sum -= source[static_cast<std::size_t>(index)];
        }
    }
}

QString colourKey(const QColor& colour) {
    return QString::number(colour.rgba64(), 16);
}

QString sizeKey(const QSizeF& size) {
    return QString::number(size.width(), 'f', 2) + QLatin1Char('x') + QString::number(size.height(), 'f', 2);
}

} // namespace

GlowSprites& GlowSprites::shared() {
    static GlowSprites sprites;
    return sprites;
}

qreal GlowSprites::margin(qreal radius) {
    // One and a half radii, rounded up, plus a pixel: radius 8 gives 13, a negative radius gives
    // 1.
    return std::ceil(std::max<qreal>(radius, 0.0) * 1.5) + 1.0;
}

void GlowSprites::blurAlpha(QImage& mask, qreal sigmaPixels) {
    // Three box passes of width w approximate a Gaussian of variance 3 (w² − 1) / 12.
    const int boxRadius = std::max(
        1, static_cast<int>(std::lround((std::sqrt(4.0 * sigmaPixels * sigmaPixels + 1.0) - 1.0) / 2.0)));
    // Each round is a row pass then a column pass; boxRadius solves 3(w² − 1)/12 = σ² for w = 2b +
    // 1, so σ = 4 gives b ≈ 3.53, rounded to 4, and never below 1.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(mask, boxRadius, true);
        boxBlurPass(mask, boxRadius, false);
    }
}

void GlowSprites::clear() {
    cache_.clear();
    order_.clear();
}

QImage GlowSprites::maskWithMargin(const QSizeF& size, qreal devicePixelRatio, qreal radius,
                                   const std::function<void(QPainter&)>& paintMask) {
    const qreal pad = margin(radius);
    // Physical size, rounded up: a 10×10 shape with radius 8 (margin 13) at ratio 2 gives 72×72.
    const QSize pixels(static_cast<int>(std::ceil((size.width() + 2 * pad) * devicePixelRatio)),
                       static_cast<int>(std::ceil((size.height() + 2 * pad) * devicePixelRatio)));
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    alpha.setDevicePixelRatio(devicePixelRatio);
    QPainter mask(&alpha);
    mask.setRenderHint(QPainter::Antialiasing);
    mask.translate(pad, pad);
    paintMask(mask);
    return alpha;
}

QPixmap GlowSprites::renderGlow(const QImage& maskWithMargin, const QColor& colour, qreal radius) {
    const qreal dpr = maskWithMargin.devicePixelRatio();
    QImage blurred = maskWithMargin.convertToFormat(QImage::Format_Alpha8);
    // The Gaussian's deviation is radius / 2, in physical pixels.
    blurAlpha(blurred, radius / 2.0 * dpr);
    QImage tinted(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(colour);
    {
        QPainter tint(&tinted);
        // DestinationIn keeps the solid colour only where the blurred alpha is, scaled by it.
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        blurred.setDevicePixelRatio(1.0);
        tint.drawImage(QPoint(0, 0), blurred);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(tinted));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

void GlowSprites::drawMask(QPainter& painter, const QString& key, const QSizeF& size, const QPointF& topLeft,
                           const std::function<void(QPainter&)>& paintMask, const QColor& colour,
                           qreal radius) {
    // Nothing is drawn and no sprite made for a transparent colour, no radius or an empty area.
    if (colour.alpha() == 0 || radius <= 0.0 || size.isEmpty()) {
        return;
    }
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QString fullKey = key + QLatin1Char('|') + sizeKey(size) + QLatin1Char('|') + colourKey(colour) +
                            QLatin1Char('|') + QString::number(radius) + QLatin1Char('|') +
                            QString::number(dpr);
    auto found = cache_.constFind(fullKey);
    if (found == cache_.constEnd()) {
        QPixmap glow = renderGlow(maskWithMargin(size, dpr, radius, paintMask), colour, radius);
        ++spritesMade_;
        // At capacity the earliest stored key goes; lookups never reorder order_.
        if (cache_.size() >= capacity && !order_.isEmpty()) {
            cache_.remove(order_.takeFirst());
        }
        order_.append(fullKey);
        found = cache_.insert(fullKey, std::move(glow));
    }
    const qreal pad = margin(radius);
    // Back by the margin so the shape's area lands at topLeft.
    painter.drawPixmap(topLeft - QPointF(pad, pad), found.value());
}

void GlowSprites::drawImage(QPainter& painter, const QString& key, const QImage& alpha,
                            const QPointF& topLeft, const QColor& colour, qreal radius) {
    const qreal dpr = alpha.devicePixelRatio();
    const QSizeF size(alpha.width() / dpr, alpha.height() / dpr);
    drawMask(
        painter, key, size, topLeft, [&alpha](QPainter& mask) { mask.drawImage(QPointF(0, 0), alpha); },
        colour, radius);
}

void GlowSprites::drawRoundedRect(QPainter& painter, const QRectF& shape, qreal cornerRadius,
                                  const QColor& colour, qreal radius) {
    const QString key = QStringLiteral("rr") + QString::number(cornerRadius);
    drawMask(
        painter, key, shape.size(), shape.topLeft(),
        [&shape, cornerRadius](QPainter& mask) {
            mask.setPen(Qt::NoPen);
            mask.setBrush(Qt::black);
            mask.drawRoundedRect(QRectF(QPointF(0, 0), shape.size()), cornerRadius, cornerRadius);
        },
        colour, radius);
}

} // namespace vorlix
