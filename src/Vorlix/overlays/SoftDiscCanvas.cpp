/*
 * Builds a picture of blurred discs in four float planes of premultiplied colour, one float per
 * pixel, and keeps for each row the span of columns any disc touched. addDisc blends each disc's
 * rims and middle row by row through PixelKernels. writeTo copies the planes out at one to one;
 * writeScaledTo enlarges them bilinearly by first mixing two canvas rows into between_ and then
 * stretching that row. scaledColumns and layScaled use the per-row spans to skip what stayed
 * clear. reset must come first, since it sizes the planes and the spans that the drawing and
 * writing methods index.
 */
#include "Vorlix/overlays/SoftDiscCanvas.h"

#include "Vorlix/kit/PixelKernels.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlix {

namespace {

// The columns of `row` whose centres lie within `radius` of `centre`, clipped to
// [0, width): first and one past the last.
std::pair<int, int> columnsWithin(const QPointF& centre, double radius, double dy, int width) {
    const double squared = radius * radius - dy * dy;
    // A row at or beyond the radius crosses no column.
    if (squared <= 0.0) {
        return {0, 0};
    }
    const double half = std::sqrt(squared);
    // Pixel centres sit at column + 0.5. Example: centre x 10, radius 3 and dy 0 give half 3, from
    // ceil(6.5) = 7 and to floor(12.5) + 1 = 13, so columns 7 to 12.
    const int from = std::max(0, static_cast<int>(std::ceil(centre.x() - half - 0.5)));
    const int to = std::min(width, static_cast<int>(std::floor(centre.x() + half - 0.5)) + 1);
    // Clipping can leave `to` below `from`; the max keeps the span empty rather than negative.
    return {from, std::max(from, to)};
}

// Where output pixel `factor` × i + `phase` samples the canvas, from i: between i − 1 and
// i for the first half of the phases, i and i + 1 for the rest.
double phasePosition(int phase, int factor) {
    // Example: a factor of 4 gives −0.375, −0.125, 0.125 and 0.375 for phases 0 to 3.
    return (phase + 0.5) / factor - 0.5;
}

} // namespace

void SoftDiscCanvas::reset(const QRect& area) {
    area_ = area;
    // A negative width or height counts as zero, so an inverted area leaves empty planes.
    stride_ = std::max(area.width(), 0);
    const std::size_t pixels =
        static_cast<std::size_t>(stride_) * static_cast<std::size_t>(std::max(area.height(), 0));
    for (std::vector<float>* plane : {&red_, &green_, &blue_, &alpha_}) {
        plane->assign(pixels, 0.0f);
    }
    // Each row starts with first at the stride and last at 0, an empty span that addDisc's min and
    // max then widen.
    reached_.assign(static_cast<std::size_t>(std::max(area.height(), 0)), {stride_, 0});
}

void SoftDiscCanvas::addDisc(const QPointF& canvasCentre, double radius, double deviation,
                             const QColor& colour) {
    const double opacity = colour.alphaF();
    // The negated tests also turn away a NaN radius, deviation or opacity.
    if (!(radius > 0.0) || !(deviation > 0.0) || !(opacity > 0.0) || area_.isEmpty()) {
        return;
    }
    // Discs come in the area's coordinates, while the planes start at its top-left corner.
    const QPointF centre = canvasCentre - QPointF(area_.topLeft());
    const double outer = radius + reachDeviations * deviation;
    const double inner = radius - reachDeviations * deviation;
    PixelKernels::DiscRow discRow;
    // Premultiplied by the colour's own alpha, as the planes are.
    discRow.colour = {static_cast<float>(colour.redF() * opacity),
                      static_cast<float>(colour.greenF() * opacity),
                      static_cast<float>(colour.blueF() * opacity), static_cast<float>(opacity)};
    discRow.centreX = static_cast<float>(centre.x());
    discRow.radius = static_cast<float>(radius);
    discRow.perDeviation = static_cast<float>(1.0 / deviation);

    const int width = area_.width();
    // Only rows whose centres lie within the outer reach can be touched, by the same half-pixel
    // rule as columnsWithin.
    const int firstRow = std::max(0, static_cast<int>(std::ceil(centre.y() - outer - 0.5)));
    const int lastRow = std::min(area_.height() - 1, static_cast<int>(std::floor(centre.y() + outer - 0.5)));
    for (int row = firstRow; row <= lastRow; ++row) {
        const double dy = row + 0.5 - centre.y();
        const auto [outerFrom, outerTo] = columnsWithin(centre, outer, dy, width);
        if (outerFrom >= outerTo) {
            continue;
        }
        auto [innerFrom, innerTo] = inner > 0.0 ? columnsWithin(centre, inner, dy, width) : std::pair{0, 0};
        // With no full middle (inner ≤ 0, or the row misses the inner circle), every bound becomes
        // outerTo: the middle and right rim are empty and the left rim spans the whole outer span.
        if (innerFrom >= innerTo) {
            innerFrom = innerTo = outerTo;
        }
        auto& [firstReached, lastReached] = reached_[static_cast<std::size_t>(row)];
        // The row's reach records the outer span, not the rounded rim steps.
        firstReached = std::min(firstReached, outerFrom);
        lastReached = std::max(lastReached, outerTo);
        const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_);
        discRow.planes = {red_.data() + start, green_.data() + start, blue_.data() + start,
                          alpha_.data() + start};
        discRow.dySquared = static_cast<float>(dy * dy);
        // The rim, where the blur shades the disc off, around the middle, where it is full.
        // The rims run in whole steps of eight outward: past the reach a step changes
        // nothing, as long as it stays on the row.
        const auto whole = [](int length) { return (length + 7) / 8 * 8; };
        // Example: outer span 3 to 20 and inner span 8 to 15 give a left rim from max(0, 8 − 8) =
        // 0 to 8 and a right rim from 15 to min(width, 15 + 8).
        PixelKernels::blendRim(discRow, std::max(0, innerFrom - whole(innerFrom - outerFrom)), innerFrom);
        PixelKernels::blendFull(discRow, innerFrom, innerTo);
        PixelKernels::blendRim(discRow, innerTo, std::min(width, innerTo + whole(outerTo - innerTo)));
    }
}

void SoftDiscCanvas::writeTo(QImage& image) const {
    // Here area_ is taken in the image's coordinates, and only the overlap is written.
    const QRect target = area_ & image.rect();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const std::size_t start =
            static_cast<std::size_t>(y - area_.top()) * static_cast<std::size_t>(stride_) +
            static_cast<std::size_t>(target.left() - area_.left());
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y)) + target.left();
        for (int x = 0; x < target.width(); ++x) {
            const std::size_t at = start + static_cast<std::size_t>(x);
            // Rounds to 0–255 and caps each colour at the alpha, so the pixel stays validly
            // premultiplied: alpha 0.5 gives 128, and red 0.6 gives 153, capped to 128.
            const auto channel = [](float value, int limit) {
                return std::min(limit, static_cast<int>(value * 255.0f + 0.5f));
            };
            const int a = channel(alpha_[at], 255);
            line[x] = qRgba(channel(red_[at], a), channel(green_[at], a), channel(blue_[at], a), a);
        }
    }
}

std::pair<int, int> SoftDiscCanvas::sampledRows(int outputRow, int factor, int offset) const {
    // Rows past either edge are held to it, which repeats the edge row. With factor 4, output row
    // 0 has offset −1, so rows −1 and 0 both become 0.
    const int row = outputRow / factor + offset;
    return {std::clamp(row, 0, area_.height() - 1), std::clamp(row + 1, 0, area_.height() - 1)};
}

std::pair<int, int> SoftDiscCanvas::blocksReached(int upperRow, int lowerRow) const {
    // Output block i samples canvas columns i − 1 to i + 1: only the blocks around what
    // either row reached can be anything but clear.
    const auto [upperFirst, upperLast] = reached_[static_cast<std::size_t>(upperRow)];
    const auto [lowerFirst, lowerLast] = reached_[static_cast<std::size_t>(lowerRow)];
    // When neither row was reached, first is the stride less one and last is 1, an empty pair for
    // any width of two or more.
    return {std::max(0, std::min(upperFirst, lowerFirst) - 1),
            std::min(area_.width(), std::max(upperLast, lowerLast) + 1)};
}

std::pair<int, int> SoftDiscCanvas::scaledColumns(int outputRow, int factor) const {
    // A factor of zero or less, or a row outside the scaled canvas, has no columns.
    if (area_.isEmpty() || factor <= 0 || outputRow < 0 || outputRow >= area_.height() * factor) {
        return {0, 0};
    }
    // The row samples the canvas rows below and above its centre's place among them.
    const auto [upperRow, lowerRow] = sampledRows(
        outputRow, factor, static_cast<int>(std::floor(phasePosition(outputRow % factor, factor))));
    const auto [firstBlock, lastBlock] = blocksReached(upperRow, lowerRow);
    if (firstBlock >= lastBlock) {
        return {0, 0};
    }
    return {firstBlock * factor, lastBlock * factor};
}

void SoftDiscCanvas::writeScaledTo(QImage& image, int factor) {
    const int width = area_.width();
    const int height = area_.height();
    if (width <= 0 || height <= 0 || factor <= 0) {
        return;
    }
    // Output pixel `factor` × i + k samples the canvas at i + (k + 0.5) / factor − 0.5:
    // between columns i − 1 and i for the first half of the phases, i and i + 1 for the
    // rest, with weights that depend on the phase alone. Edges repeat, as a painter's do.
    std::vector<int> offsets(static_cast<std::size_t>(factor));
    std::vector<float> weights(static_cast<std::size_t>(factor));
    for (int phase = 0; phase < factor; ++phase) {
        const double position = phasePosition(phase, factor);
        const double below = std::floor(position);
        // Example: with factor 4, phase 0 sits at −0.375, giving offset −1 and weight 0.625 toward
        // column i. Phase 3 sits at 0.375, giving offset 0 and weight 0.375 toward i + 1.
        offsets[static_cast<std::size_t>(phase)] = static_cast<int>(below);
        weights[static_cast<std::size_t>(phase)] = static_cast<float>(position - below);
    }
    const std::size_t padded = static_cast<std::size_t>(width) + 2;
    // Holds four planes of width + 2 floats. Each plane's line starts at its second float, leaving
    // one spare float before and after it.
    between_.resize(4 * padded);
    const std::array<const std::vector<float>*, 4> planes = {&alpha_, &red_, &green_, &blue_};
    const PixelKernels::ScaleSteps steps{offsets.data(), weights.data(), factor};
    // Columns and rows past the image are skipped, so a smaller image is written only in part.
    const int columns = std::min(width * factor, image.width());
    for (int outputRow = 0; outputRow < height * factor && outputRow < image.height(); ++outputRow) {
        const auto rowPhase = static_cast<std::size_t>(outputRow % factor);
        const auto [upperRow, lowerRow] = sampledRows(outputRow, factor, offsets[rowPhase]);
        auto* out = reinterpret_cast<quint32*>(image.scanLine(outputRow));
        const auto [firstBlock, lastBlock] = blocksReached(upperRow, lowerRow);
        if (firstBlock >= lastBlock) {
            // A row whose two sampled canvas rows are both clear is written clear without reading
            // the planes.
            std::fill(out, out + columns, 0u);
            continue;
        }
        const int firstColumn = std::min(columns, firstBlock * factor);
        const int lastColumn = std::min(columns, lastBlock * factor);
        std::fill(out, out + firstColumn, 0u);
        std::fill(out + lastColumn, out + columns, 0u);
        // The blocks read one column more at each side, repeated at the canvas's edges.
        const int from = std::max(0, firstBlock - 1);
        const int to = std::min(width, lastBlock + 1);
        const std::size_t upper = static_cast<std::size_t>(upperRow) * stride_;
        const std::size_t lower = static_cast<std::size_t>(lowerRow) * stride_;
        std::array<const float*, 4> lines{};
        for (std::size_t plane = 0; plane < 4; ++plane) {
            const float* source = planes[plane]->data();
            float* line = between_.data() + plane * padded + 1;
            // Mixes the upper and lower canvas rows by the row phase's weight, only over the
            // columns the blocks read.
            PixelKernels::interpolate(source + upper + from, source + lower + from, line + from, to - from,
                                      weights[rowPhase]);
            if (from == 0) {
                // At the canvas edges the spare floats take a copy of the edge column, as
                // sampledRows repeats edge rows.
                line[-1] = line[0];
            }
            if (to == width) {
                line[width] = line[width - 1];
            }
            // Each line starts at the first block; the column before it was filled above, either
            // at `from` or in the spare float.
            lines[plane] = line + firstBlock;
        }
        PixelKernels::scaleRow(lines, lastBlock - firstBlock, steps, out + firstColumn,
                               lastColumn - firstColumn);
    }
}

void SoftDiscCanvas::layScaled(QPainter& painter, const QPoint& at, const QImage& scaled, int factor,
                               const QRect& within) const {
    // `within` is moved into the scaled picture's coordinates and clipped to the part of that
    // picture holding the canvas.
    const QRect shown = within.translated(-at) & QRect(0, 0, std::min(area_.width() * factor, scaled.width()),
                                                       std::min(area_.height() * factor, scaled.height()));
    if (shown.isEmpty()) {
        return;
    }
    for (int top = shown.top(); top <= shown.bottom(); top += scaledBandRows) {
        const int bottom = std::min(shown.bottom() + 1, top + scaledBandRows);
        // first and last start inverted, so a band in which no row reaches anything is skipped.
        int first = shown.right() + 1;
        int last = shown.left();
        for (int row = top; row < bottom; ++row) {
            const auto [from, to] = scaledColumns(row, factor);
            if (from < to) {
                first = std::min(first, from);
                last = std::max(last, to);
            }
        }
        first = std::max(first, shown.left());
        last = std::min(last, shown.right() + 1);
        if (first < last) {
            const QRect band(first, top, last - first, bottom - top);
            // Draws only the band's part of `scaled`, at the same offset from `at`.
            painter.drawImage(at + band.topLeft(), scaled, band);
        }
    }
}

} // namespace vorlix
