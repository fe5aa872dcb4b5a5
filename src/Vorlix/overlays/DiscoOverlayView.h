#pragma once

#include <QColor>
#include <QLineF>
#include <QSizeF>

#include <vector>

class QPainter;

namespace vorlix {

// The disco light's fan: eight rays from the middle of the layer's top edge, 45° apart,
// each a step further round the colour circle from the visualizer's hue. The rays stand
// still; only their colours move.
class DiscoOverlayView {
  public:
    static constexpr int rayCount = 8;
    static constexpr double lengthFactor = 0.7;
    static constexpr double lineWidth = 6;
    static constexpr double opacity = 0.2;

    struct Ray {
        QLineF line;
        // The ray's hue, in 0...1.
        double hue = 0;
        QColor colour;
    };
    // The rays in a layer of `size` at `hue`: ray i at angle i × 45° (y downward), hue
    // (hue + i / 8) modulo 1.
    static std::vector<Ray> rays(const QSizeF& size, double hue);
    // Whether `ray` shows: the three that point upward leave the layer at once.
    static bool isDrawn(const Ray& ray) { return ray.line.p2().y() >= 0.0; }
    static void drawRays(QPainter& painter, const QSizeF& size, double hue);
};

} // namespace vorlix
