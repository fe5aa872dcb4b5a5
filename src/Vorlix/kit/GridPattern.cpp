#include "Vorlix/kit/GridPattern.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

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
    // One 40-pixel tile with its top and left line, repeated from the top-left corner: a
    // single fill, however large the area. A 0.5-pixel line on a whole-pixel position
    // covers half of one pixel column, so it is that column at half the strength.
    static const QPixmap tile = [] {
        const int side = static_cast<int>(spacing);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QColor line = QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(lineWidth));
        for (int i = 0; i < side; ++i) {
            image.setPixelColor(0, i, line);
            image.setPixelColor(i, 0, line);
        }
        return QPixmap::fromImage(image);
    }();
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawTiledPixmap(area, tile);
    painter.restore();
}

void GridPattern::paintBackdrop(QPainter& painter, const QRectF& area, const QColor& first,
                                const QColor& middle, const QColor& last, qreal gridOpacity) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    // In the area's own proportions, as the corners of a non-square screen ask.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setStart(0, 0);
    gradient.setFinalStop(1, 1);
    gradient.setColorAt(0.0, first);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1.0, last);
    painter.fillRect(area, gradient);
    paint(painter, area, gridOpacity);
}

void GridPattern::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), opacity_);
}

} // namespace vorlix
