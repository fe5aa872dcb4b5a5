#include "Vorlix/kit/GlowEffect.h"

#include "Vorlix/kit/GlowSprites.h"

#include <QPainter>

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

QRectF GlowEffect::boundingRectFor(const QRectF& rect) const {
    if (colour_.alpha() == 0 || radius_ <= 0.0) {
        return rect;
    }
    const qreal pad = GlowSprites::margin(radius_);
    return rect.united(rect.adjusted(-pad, -pad, pad, pad));
}

void GlowEffect::draw(QPainter* painter) {
    if (colour_.alpha() > 0 && radius_ > 0.0) {
        const QRectF shape = shape_.isEmpty() ? sourceBoundingRect(Qt::LogicalCoordinates) : shape_;
        painter->save();
        GlowSprites::shared().drawRoundedRect(*painter, shape, cornerRadius_, colour_, radius_);
        painter->restore();
    }
    drawSource(painter);
}

} // namespace vorlix
