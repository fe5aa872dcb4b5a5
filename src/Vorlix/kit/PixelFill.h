#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

namespace vorlix {

// Bars drawn straight into a picture's pixels. Qt's painter spreads a translucent fill taller
// than about a hundred rows over its worker threads and waits for them: a few hundred such
// bars a frame cost the main thread ten times the drawing itself in waking and waiting. These
// fills do the same source-over blend row by row on the calling thread.
namespace PixelFill {

// Blends `colour` over the pixels of `area` (device pixels, clipped to the image) of a
// premultiplied ARGB32 image, as QPainter's fillRect does with its default composition.
void fillRect(QImage& image, const QRect& area, const QColor& colour);

// A bar in logical pixels: snapped to whole device pixels, its corners rounded off by one
// pixel when it is wider and taller than two.
void fillBar(QImage& image, const QRectF& bar, const QColor& colour);

} // namespace PixelFill

} // namespace vorlix
