#include "Vorlix/kit/GridPattern.h"

#include "Vorlix/kit/BandedFill.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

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

namespace {

// The colour one line pixel leaves when the painter blends it at `opacity`: asked of the
// painter itself, so that a fill of it blends as a pixel of the repeated 40-pixel tile (its
// top row and left column lines, the rest transparent) would. A 0.5-pixel line on a
// whole-pixel position covers half of one pixel column, so it is that column at half the
// strength.
QColor lineColour(qreal opacity) {
    static qreal asked = -1.0;
    static QColor colour;
    if (opacity != asked) {
        QImage line(1, 1, QImage::Format_ARGB32_Premultiplied);
        line.fill(QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(GridPattern::lineWidth)));
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        probe.fill(Qt::transparent);
        QPainter painter(&probe);
        painter.setOpacity(opacity);
        painter.drawImage(QPointF(0, 0), line);
        painter.end();
        asked = opacity;
        // The picture's format keeps its pixels premultiplied, as pixel() returns them.
        colour = QColor::fromRgba(qUnpremultiply(probe.pixel(0, 0)));
    }
    return colour;
}

} // namespace

void GridPattern::paint(QPainter& painter, const QRectF& area, qreal opacity) {
    // The tile repeated from the area's top-left corner, drawn as its lines alone: the rest of
    // the tile is transparent and leaves every pixel as it was, so filling the lines gives
    // the same picture without blending the whole area (which the painter would hand to its
    // helper threads). The vertical lines stop short of the horizontal ones they cross,
    // whose pixels the tile holds once.
    const QColor line = lineColour(painter.opacity() * opacity);
    painter.save();
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QList<qreal> rows = linePositions(area.height());
    for (const qreal y : rows) {
        painter.fillRect(QRectF(area.left(), area.top() + y, area.width(), 1.0), line);
    }
    for (const qreal x : linePositions(area.width())) {
        for (const qreal y : rows) {
            const qreal below = std::min(spacing - 1.0, area.height() - y - 1.0);
            if (below > 0.0) {
                painter.fillRect(QRectF(area.left() + x, area.top() + y + 1.0, 1.0, below), line);
            }
        }
    }
    painter.restore();
}

void GridPattern::paintBackdrop(QPainter& painter, const QRectF& area, const QColor& first,
                                const QColor& middle, const QColor& last, qreal gridOpacity) {
    // In the area's own proportions, as the corners of a non-square screen ask; in bands, as
    // a window-sized fill would be handed to the painter's helper threads.
    BandedFill::fillRect(painter, area,
                         BandedFill::diagonalGradient(area, {{0.0, first}, {0.5, middle}, {1.0, last}}));
    paint(painter, area, gridOpacity);
}

void GridPattern::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), opacity_);
}

} // namespace vorlix
