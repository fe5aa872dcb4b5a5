#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>

#include <array>

namespace vorlix {

// Strokes the flash's waves on the processor without a painter: a wave is an open line
// through points whose x never falls back, drawn with round joins and caps in one colour
// whose opacity runs along x as a three-stop gradient. Each pixel takes the coverage of the
// nearest part of the line; the painter's own stroke looks the same, but above a hundred
// or so spans its raster engine hands every stroke to helper threads, whose wake-ups cost
// many times the drawing at the waves' forty-five frames a second.
struct WaveStroke {
    // Lays the line through `points` (the image's device pixels) over `image`, a
    // premultiplied ARGB32 picture, `width` pixels wide. Its colour is `colour` at
    // `opacities[0]` at x = `gradientLeft`, `opacities[1]` half way and `opacities[2]` at
    // x = `gradientRight`, held beyond them; opacities multiply the colour's own alpha.
    static void stroke(QImage& image, const QList<QPointF>& points, double width, const QColor& colour,
                       const std::array<double, 3>& opacities, double gradientLeft, double gradientRight);
};

} // namespace vorlix
