#include "Vorlix/overlays/SoftDiscCanvas.h"

#include "Vorlix/kit/PixelKernels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlix {

namespace {

// The columns of `row` whose centres lie within `radius` of `centre`, clipped to
// [0, width): first and one past the last.
std::pair<int, int> columnsWithin(const QPointF& centre, double radius, double dy, int width) {
    const double squared = radius * radius - dy * dy;
    if (squared <= 0.0) {
        return {0, 0};
    }
    const double half = std::sqrt(squared);
    const int from = std::max(0, static_cast<int>(std::ceil(centre.x() - half - 0.5)));
    const int to = std::min(width, static_cast<int>(std::floor(centre.x() + half - 0.5)) + 1);
    return {from, std::max(from, to)};
}

} // namespace

void SoftDiscCanvas::reset(const QRect& area) {
    area_ = area;
    stride_ = std::max(area.width(), 0);
    const std::size_t pixels =
        static_cast<std::size_t>(stride_) * static_cast<std::size_t>(std::max(area.height(), 0));
    for (std::vector<float>* plane : {&red_, &green_, &blue_, &alpha_}) {
        plane->assign(pixels, 0.0f);
    }
    touched_.assign(static_cast<std::size_t>(std::max(area.height(), 0)), {stride_, 0});
}

void SoftDiscCanvas::addDisc(const QPointF& canvasCentre, double radius, double deviation,
                             const QColor& colour) {
    const double opacity = colour.alphaF();
    if (!(radius > 0.0) || !(deviation > 0.0) || !(opacity > 0.0) || area_.isEmpty()) {
        return;
    }
    const QPointF centre = canvasCentre - QPointF(area_.topLeft());
    const double outer = radius + reachDeviations * deviation;
    const double inner = radius - reachDeviations * deviation;
    PixelKernels::DiscRow discRow;
    discRow.colour = {static_cast<float>(colour.redF() * opacity),
                      static_cast<float>(colour.greenF() * opacity),
                      static_cast<float>(colour.blueF() * opacity), static_cast<float>(opacity)};
    discRow.centreX = static_cast<float>(centre.x());
    discRow.radius = static_cast<float>(radius);
    discRow.perDeviation = static_cast<float>(1.0 / deviation);

    const int width = area_.width();
    const int firstRow = std::max(0, static_cast<int>(std::ceil(centre.y() - outer - 0.5)));
    const int lastRow = std::min(area_.height() - 1, static_cast<int>(std::floor(centre.y() + outer - 0.5)));
    for (int row = firstRow; row <= lastRow; ++row) {
        const double dy = row + 0.5 - centre.y();
        const auto [outerFrom, outerTo] = columnsWithin(centre, outer, dy, width);
        if (outerFrom >= outerTo) {
            continue;
        }
        auto [innerFrom, innerTo] = inner > 0.0 ? columnsWithin(centre, inner, dy, width) : std::pair{0, 0};
        if (innerFrom >= innerTo) {
            innerFrom = innerTo = outerTo;
        }
        const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_);
        discRow.planes = {red_.data() + start, green_.data() + start, blue_.data() + start,
                          alpha_.data() + start};
        discRow.dySquared = static_cast<float>(dy * dy);
        // The rim, where the blur shades the disc off, around the middle, where it is full.
        // The rims run in whole steps of eight outward: past the reach a step changes
        // nothing, as long as it stays on the row.
        const auto whole = [](int length) { return (length + 7) / 8 * 8; };
        const int first = std::max(0, innerFrom - whole(innerFrom - outerFrom));
        const int last = std::min(width, innerTo + whole(outerTo - innerTo));
        PixelKernels::blendRim(discRow, first, innerFrom);
        PixelKernels::blendFull(discRow, innerFrom, innerTo);
        PixelKernels::blendRim(discRow, innerTo, last);
        auto& [touchedFrom, touchedTo] = touched_[static_cast<std::size_t>(row)];
        touchedFrom = std::min(touchedFrom, first);
        touchedTo = std::max(touchedTo, last);
    }
}

void SoftDiscCanvas::writeTo(QImage& image) const {
    const QRect target = area_ & image.rect();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const std::size_t start =
            static_cast<std::size_t>(y - area_.top()) * static_cast<std::size_t>(stride_) +
            static_cast<std::size_t>(target.left() - area_.left());
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y)) + target.left();
        for (int x = 0; x < target.width(); ++x) {
            const std::size_t at = start + static_cast<std::size_t>(x);
            const auto channel = [](float value, int limit) {
                return std::min(limit, static_cast<int>(value * 255.0f + 0.5f));
            };
            const int a = channel(alpha_[at], 255);
            line[x] = qRgba(channel(red_[at], a), channel(green_[at], a), channel(blue_[at], a), a);
        }
    }
}

void SoftDiscCanvas::prepareScaling(int factor) {
    if (factor == factor_) {
        return;
    }
    // Output pixel `factor` × i + k samples the canvas at i + (k + 0.5) / factor − 0.5:
    // between columns i − 1 and i for the first half of the phases, i and i + 1 for the
    // rest, with weights that depend on the phase alone. Edges repeat, as a painter's do.
    factor_ = factor;
    offsets_.resize(static_cast<std::size_t>(factor));
    weights_.resize(static_cast<std::size_t>(factor));
    for (int phase = 0; phase < factor; ++phase) {
        const double position = (phase + 0.5) / factor - 0.5;
        const double below = std::floor(position);
        offsets_[static_cast<std::size_t>(phase)] = static_cast<int>(below);
        weights_[static_cast<std::size_t>(phase)] = static_cast<float>(position - below);
    }
}

void SoftDiscCanvas::scaledRow(int outputRow, int from, int to, quint32* out, int columns) {
    const int width = area_.width();
    const int height = area_.height();
    const auto rowPhase = static_cast<std::size_t>(outputRow % factor_);
    const int row = outputRow / factor_ + offsets_[rowPhase];
    const std::size_t upper = static_cast<std::size_t>(std::clamp(row, 0, height - 1)) * stride_;
    const std::size_t lower = static_cast<std::size_t>(std::clamp(row + 1, 0, height - 1)) * stride_;
    // The columns read: one more at each side, repeated past the canvas's edges.
    const int first = std::max(0, from - 1);
    const int last = std::min(width, to + 1);
    const std::size_t padded = static_cast<std::size_t>(width) + 2;
    between_.resize(4 * padded);
    const std::array<const std::vector<float>*, 4> planes = {&alpha_, &red_, &green_, &blue_};
    std::array<const float*, 4> lines{};
    for (std::size_t plane = 0; plane < 4; ++plane) {
        const float* source = planes[plane]->data();
        float* line = between_.data() + plane * padded + 1;
        PixelKernels::interpolate(source + upper + first, source + lower + first, line + first, last - first,
                                  weights_[rowPhase]);
        line[-1] = line[0];
        line[width] = line[width - 1];
        lines[plane] = line + from;
    }
    const PixelKernels::ScaleSteps steps{offsets_.data(), weights_.data(), factor_};
    PixelKernels::scaleRow(lines, to - from, steps, out, std::min((to - from) * factor_, columns));
}

void SoftDiscCanvas::writeScaledTo(QImage& image, int factor) {
    const int width = area_.width();
    const int height = area_.height();
    if (width <= 0 || height <= 0 || factor <= 0) {
        return;
    }
    prepareScaling(factor);
    for (int outputRow = 0; outputRow < height * factor && outputRow < image.height(); ++outputRow) {
        scaledRow(outputRow, 0, width, reinterpret_cast<quint32*>(image.scanLine(outputRow)), image.width());
    }
}

void SoftDiscCanvas::blendScaledOnto(QImage& image, const QPoint& origin, const QRect& clip, int factor) {
    const int width = area_.width();
    const int height = area_.height();
    if (width <= 0 || height <= 0 || factor <= 0) {
        return;
    }
    const QRect target = QRect(origin, QSize(width * factor, height * factor)) & clip & image.rect();
    if (target.isEmpty()) {
        return;
    }
    prepareScaling(factor);
    scaled_.resize(static_cast<std::size_t>(width * factor));
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const int outputRow = y - origin.y();
        const int row = outputRow / factor + offsets_[static_cast<std::size_t>(outputRow % factor)];
        const auto& upper = touched_[static_cast<std::size_t>(std::clamp(row, 0, height - 1))];
        const auto& lower = touched_[static_cast<std::size_t>(std::clamp(row + 1, 0, height - 1))];
        // An output column reads the canvas's columns around its own: beyond one column on
        // either side of what the discs touched the scaled row is transparent and leaves
        // the picture as it is.
        const int touchedFrom = std::min(upper.first, lower.first);
        const int touchedTo = std::max(upper.second, lower.second);
        if (touchedFrom >= touchedTo) {
            continue;
        }
        const int left = std::max(target.left(), origin.x() + (touchedFrom - 1) * factor);
        const int right = std::min(target.right() + 1, origin.x() + (touchedTo + 1) * factor);
        if (left >= right) {
            continue;
        }
        const int from = (left - origin.x()) / factor;
        const int to = (right - origin.x() + factor - 1) / factor;
        scaledRow(outputRow, from, to, scaled_.data(), (to - from) * factor);
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y)) + left;
        PixelKernels::blendOver(scaled_.data() + (left - origin.x() - from * factor), line, line,
                                right - left);
    }
}

} // namespace vorlix
