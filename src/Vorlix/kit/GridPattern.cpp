#include "Vorlix/kit/GridPattern.h"

#include <QPainter>

namespace vorlix {

GridPattern::GridPattern(qreal opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GridPattern::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

QList<qreal> GridPattern::linePositions(qreal length) {
    QList<qreal> positions;
    for (qreal position = 0.0; position < length; position += spacing) {
        positions << position;
    }
    return positions;
}

void GridPattern::paint(QPainter& painter, const QRectF& area, qreal opacity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * opacity);
    painter.setPen(QPen(Qt::white, lineWidth));
    for (const qreal x : linePositions(area.width())) {
        painter.drawLine(QPointF(area.left() + x, area.top()), QPointF(area.left() + x, area.bottom() + 1));
    }
    for (const qreal y : linePositions(area.height())) {
        painter.drawLine(QPointF(area.left(), area.top() + y), QPointF(area.right() + 1, area.top() + y));
    }
    painter.restore();
}

void GridPattern::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), opacity_);
}

} // namespace vorlix
