#include "Vorlix/kit/BandedFill.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace vorlix {

void BandedFill::fillRect(QPainter& painter, const QRectF& area, const QBrush& brush) {
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m22();
    if (device.type() > QTransform::TxScale || scale <= 0.0) {
        painter.fillRect(area, brush);
        return;
    }
    // Whole rows only, and no shaded edges: the bands meet without a seam.
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qreal step = bandRows / scale;
    for (qreal top = area.top(); top < area.bottom(); top += step) {
        painter.fillRect(QRectF(area.left(), top, area.width(), std::min(step, area.bottom() - top)), brush);
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

QBrush BandedFill::diagonalGradient(const QRectF& area, const QGradientStops& stops) {
    // From (0, 0) to (1, 1), stretched over the area: what object mode does for one fill.
    QLinearGradient unit(QPointF(0, 0), QPointF(1, 1));
    unit.setStops(stops);
    QBrush brush(unit);
    brush.setTransform(QTransform(area.width(), 0, 0, area.height(), area.left(), area.top()));
    return brush;
}

} // namespace vorlix
