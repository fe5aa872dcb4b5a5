#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QPainter;

namespace vorlix {

// The faint cyan rings behind a crowd of key bubbles: three still circles around the
// layer's centre, shown once three or more bubbles are up.
class WaveBackgroundView {
  public:
    static constexpr int shownFromCount = 3;
    static constexpr double opacity = 0.6;
    static constexpr double lineWidth = 2;

    struct Ring {
        // The square the circle is inscribed in.
        QRectF circle;
        // The stroke colour before the rings' shared opacity.
        QColor colour;
    };
    // The rings for `count` bubbles in a layer of `size`: radii 150, 230 and 310 at cyan
    // 0.3, 0.22 and 0.14, never more than three.
    static std::vector<Ring> rings(const QSizeF& size, int count);
    static void drawWaves(QPainter& painter, const QSizeF& size, int count);
};

} // namespace vorlix
