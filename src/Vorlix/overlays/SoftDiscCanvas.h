#pragma once

#include "Vorlix/kit/PixelKernels.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <utility>
#include <vector>

class QPainter;

namespace vorlix {

// A coarse picture of many blurred discs laid over each other, composed on the processor
// without a painter: each disc's plain middle is one blend per pixel and only its soft
// rim is worked out point by point. The painter's gradients cost far more, and above a
// few dozen rows its raster engine hands every fill to helper threads, whose wake-ups
// dominate a frame of forty bubbles. Coordinates are the canvas's own pixels; the pixel
// loops are the kit's PixelKernels.
class SoftDiscCanvas {
  public:
    // A blurred disc reaches this many deviations beyond its edge, and is taken as full
    // this many inside it.
    static constexpr double reachDeviations = PixelKernels::reachDeviations;

    // Clears the canvas to transparent over `area` (nothing outside it is drawn).
    void reset(const QRect& area);
    const QRect& area() const { return area_; }

    // Lays over the canvas a disc of `radius` around `centre` filled with `colour`,
    // blurred by a Gaussian of `deviation`.
    void addDisc(const QPointF& centre, double radius, double deviation, const QColor& colour);

    // Copies the canvas into `image` (premultiplied ARGB32) at the canvas's area.
    void writeTo(QImage& image) const;
    // Writes the canvas `factor` times larger with bilinear filtering into the top-left
    // corner of `image` (premultiplied ARGB32, at least that large): what a painter's
    // smooth scaling of writeTo's picture gives, in one pass and without helper threads.
    // Only the columns near those a disc reached are worked out; the rest is written clear.
    void writeScaledTo(QImage& image, int factor);
    // The columns of writeScaledTo's row `outputRow` that can be anything but clear:
    // first and one past the last (none: first ≥ last).
    std::pair<int, int> scaledColumns(int outputRow, int factor) const;
    // Lays `scaled`, writeScaledTo's picture of the canvas as it stands, over `painter`'s
    // device with its top-left corner at `at`, within `within` (the painter's coordinates), in
    // bands of rows each only as wide as its rows' discs reached: the rest is clear, and
    // laying it costs a blend of every pixel. Bands stay under the row count at which the
    // raster engine shares a fill among helper threads.
    void layScaled(QPainter& painter, const QPoint& at, const QImage& scaled, int factor,
                   const QRect& within) const;
    static constexpr int scaledBandRows = 32;

  private:
    // The canvas rows that output row `outputRow` of a scaling by `factor` lies between,
    // its phase's offset `offset` from the row it falls in, held to the canvas.
    std::pair<int, int> sampledRows(int outputRow, int factor, int offset) const;
    // The blocks of an output row between canvas rows `upperRow` and `lowerRow` that can
    // be anything but clear.
    std::pair<int, int> blocksReached(int upperRow, int lowerRow) const;

    QRect area_;
    int stride_ = 0;
    // Premultiplied colour planes, one float per pixel each.
    std::vector<float> red_, green_, blue_, alpha_;
    // Per row, the columns some disc reached: first and one past the last (none: first ≥ last).
    std::vector<std::pair<int, int>> reached_;
    // One row between the canvas's rows, with one more column repeated at each side.
    std::vector<float> between_;
};

} // namespace vorlix
