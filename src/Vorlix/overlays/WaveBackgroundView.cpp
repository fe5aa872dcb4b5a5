/*
 * Builds and draws the bubble layer's still rings. rings() turns a bubble count and a layer size
 * into at most three concentric squares with their colours, and drawWaves strokes them at the
 * shared opacity and line width, leaving the painter's state as it found it.
 */
#include "Vorlix/overlays/WaveBackgroundView.h"

#include "Vorlix/kit/Color.h"

#include <QPainter>

#include <algorithm>

namespace vorlix {

std::vector<WaveBackgroundView::Ring> WaveBackgroundView::rings(const QSizeF& size, int count) {
    std::vector<Ring> result;
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // A count of zero or below leaves the loop empty, so no rings. For example, i = 2 gives radius
    // 310, a 620-wide square at the centre minus 310, and cyan at 0.3 − 0.16 = 0.14.
    const int shown = std::min(count, 3);
    for (int i = 0; i < shown; ++i) {
        const int radius = 150 + 80 * i;
        result.push_back({QRectF(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius),
                          Color::named(NamedColor::cyan, 0.3 - 0.08 * i)});
    }
    return result;
}

void WaveBackgroundView::drawWaves(QPainter& painter, const QSizeF& size, int count) {
    // Saving and restoring the state keeps the caller's pen, brush, opacity and hints unchanged
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The rings never cross, so fading each stroke equals fading them as one picture.
    painter.setOpacity(opacity);
    for (const Ring& ring : rings(size, count)) {
        painter.setPen(QPen(ring.colour, lineWidth));
        painter.drawEllipse(ring.circle);
    }
    painter.restore();
}

} // namespace vorlix
