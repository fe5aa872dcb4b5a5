/*
 * Builds and paints the disco light's fan of rays. rays works out each ray's line, hue and colour
 * from the layer size and the current hue, and drawRays paints them with antialiased flat-capped
 * pens, skipping the rays isDrawn rejects.
 */
#include "Vorlix/overlays/DiscoOverlayView.h"

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace vorlix {

std::vector<DiscoOverlayView::Ray> DiscoOverlayView::rays(const QSizeF& size, double hue) {
    std::vector<Ray> result;
    const QPointF origin(size.width() / 2.0, 0.0);
    // Every ray has the same length: 0.7 of the layer height, so 70 for a height of 100.
    const double length = lengthFactor * size.height();
    for (int i = 0; i < rayCount; ++i) {
        const double angle = i * 2.0 * std::numbers::pi / rayCount;
        const QPointF end(origin.x() + std::cos(angle) * length, std::sin(angle) * length);
        // Each ray is offset by i / 8 round the colour circle: a hue of 0.9 gives ray 3 the hue
        // 1.275, wrapped to 0.275.
        double rayHue = std::fmod(hue + static_cast<double>(i) / rayCount, 1.0);
        if (rayHue < 0.0) {
            rayHue += 1.0;
        }
        result.push_back(
            {QLineF(origin, end), rayHue, KeyboardVisualizerManager::discoColor(rayHue, 1.0, opacity)});
    }
    return result;
}

void DiscoOverlayView::drawRays(QPainter& painter, const QSizeF& size, double hue) {
    // Saving and restoring keeps the antialiasing hint and pens from reaching the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Ray& ray : rays(size, hue)) {
        if (!isDrawn(ray)) {
            continue;
        }
        painter.setPen(QPen(ray.colour, lineWidth, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(ray.line);
    }
    painter.restore();
}

} // namespace vorlix
