/*
 * Stores glow and presentation settings, widens the effect's bounds for the offset and the blur
 * margin, and paints the glow sprite beneath the source. Both setters skip unchanged input and
 * otherwise call updateBoundingRect() before update(), so the area repainted covers the new
 * extent.
 */
#include "Vorlix/kit/GlowEffect.h"

#include "Vorlix/kit/GlowSprites.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

GlowEffect::GlowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void GlowEffect::setGlow(const QColor& colour, qreal radius, qreal cornerRadius, const QRectF& shape) {
    if (colour == colour_ && radius == radius_ && cornerRadius == cornerRadius_ && shape == shape_) {
        return;
    }
    colour_ = colour;
    radius_ = radius;
    cornerRadius_ = cornerRadius;
    shape_ = shape;
    updateBoundingRect();
    update();
}

void GlowEffect::setPresentation(qreal opacity, QPointF offset, qreal scale) {
    // NaN opacity or scale becomes 0, which draw() treats as nothing to draw.
    opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    scale = std::isnan(scale) ? 0.0 : std::clamp(scale, 0.0, 1.0);
    if (opacity == opacity_ && offset == offset_ && scale == scale_) {
        return;
    }
    opacity_ = opacity;
    offset_ = offset;
    scale_ = scale;
    updateBoundingRect();
    update();
}

QRectF GlowEffect::boundingRectFor(const QRectF& rect) const {
    // United with the moved rectangle so both places repaint: a 100×40 rectangle at 0,0 with
    // offset (10,0) gives bounds 110 wide.
    QRectF bounds = rect.united(rect.translated(offset_));
    if (colour_.alpha() == 0 || radius_ <= 0.0) {
        return bounds;
    }
    const qreal pad = GlowSprites::margin(radius_);
    return bounds.adjusted(-pad, -pad, pad, pad);
}

void GlowEffect::draw(QPainter* painter) {
    if (opacity_ <= 0.0 || scale_ <= 0.0) {
        return;
    }
    const bool presented = opacity_ < 1.0 || !offset_.isNull() || scale_ < 1.0;
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->translate(offset_);
    // Scales about the source's centre: move the centre to the origin, scale, move back.
    if (scale_ < 1.0) {
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->translate(centre);
        painter->scale(scale_, scale_);
        painter->translate(-centre);
    }
    if (colour_.alpha() > 0 && radius_ > 0.0) {
        const QRectF shape = shape_.isEmpty() ? sourceBoundingRect(Qt::LogicalCoordinates) : shape_;
        GlowSprites::shared().drawRoundedRect(*painter, shape, cornerRadius_, colour_, radius_);
    }
    if (presented) {
        // Moved or faded: drawn from the widget's picture, which follows the painter.
        QPoint origin;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
        painter->drawPixmap(origin, picture);
    } else {
        // Untransformed, the source draws itself directly, without taking a pixmap.
        drawSource(painter);
    }
    painter->restore();
}

} // namespace vorlix
