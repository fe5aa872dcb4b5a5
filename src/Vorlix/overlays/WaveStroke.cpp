#include "Vorlix/overlays/WaveStroke.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vorlix {

namespace {

// A piece of the line, with what its distances need worked out once.
struct Segment {
    double ax, ay, dx, dy, inverseLength;
    double left, right;

    Segment(const QPointF& a, const QPointF& b)
        : ax(a.x()), ay(a.y()), dx(b.x() - a.x()), dy(b.y() - a.y()),
          inverseLength(dx * dx + dy * dy > 0.0 ? 1.0 / (dx * dx + dy * dy) : 0.0),
          left(std::min(a.x(), b.x())), right(std::max(a.x(), b.x())) {}

    // Squared distance from (x, y) to the segment.
    double distanceSquared(double x, double y) const {
        const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) * inverseLength, 0.0, 1.0);
        const double ex = ax + t * dx - x;
        const double ey = ay + t * dy - y;
        return ex * ex + ey * ey;
    }
    // The segment's height at `x`, held to its ends.
    double heightAt(double x) const {
        const double t = dx != 0.0 ? std::clamp((x - ax) / dx, 0.0, 1.0) : 0.0;
        return ay + t * dy;
    }
};

} // namespace

void WaveStroke::stroke(QImage& image, const QList<QPointF>& points, double width, const QColor& colour,
                        const std::array<double, 3>& opacities, double gradientLeft, double gradientRight) {
    if (points.isEmpty() || image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied ||
        !(width > 0.0)) {
        return;
    }
    const int columns = image.width();
    const int rows = image.height();
    const double half = width / 2.0;
    // A pixel whose centre lies within half a pixel of the line's edge is partly covered.
    const double reach = half + 0.5;
    const double reachSquared = reach * reach;
    const double full = std::max(0.0, reach - 1.0);
    const double fullSquared = full * full;

    // The area the line can touch.
    double left = points.front().x();
    double right = left;
    double top = points.front().y();
    double bottom = top;
    for (const QPointF& point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(left - reach)));
    const int x1 = std::min(columns - 1, static_cast<int>(std::ceil(right + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(top - reach)));
    const int y1 = std::min(rows - 1, static_cast<int>(std::ceil(bottom + reach)));
    if (x0 > x1 || y0 > y1) {
        return;
    }

    // Column by column, the rows within reach of the segments near that column take the
    // coverage of the nearest of them, so joins and caps come out round; only the few rows
    // around the line are looked at, and each pixel is laid over the image as it is found.
    const double span = gradientRight - gradientLeft;
    const double red = colour.redF();
    const double green = colour.greenF();
    const double blue = colour.blueF();
    const double alpha = colour.alphaF();
    // A lone point is a segment of no length.
    std::vector<Segment> segments;
    segments.reserve(static_cast<std::size_t>(std::max<qsizetype>(1, points.size() - 1)));
    for (qsizetype index = 0; index + 1 < points.size(); ++index) {
        segments.emplace_back(points[index], points[index + 1]);
    }
    if (segments.empty()) {
        segments.emplace_back(points.front(), points.front());
    }
    // Rows are stepped by the image's stride from one pointer, and each pixel's coverage
    // is a whole byte found without a library rounding.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::size_t first = 0;
    for (int x = x0; x <= x1; ++x) {
        const double centreX = x + 0.5;
        // The segments whose reach covers this column.
        while (first + 1 < segments.size() && segments[first].right + reach < centreX) {
            ++first;
        }
        double rowTop = std::numeric_limits<double>::max();
        double rowBottom = std::numeric_limits<double>::lowest();
        std::size_t end = first;
        for (std::size_t index = first; index < segments.size() && segments[index].left - reach <= centreX;
             ++index) {
            end = index;
            // The segment's heights over the column's reach.
            for (const double at : {centreX - reach, centreX + reach}) {
                const double y = segments[index].heightAt(at);
                rowTop = std::min(rowTop, y);
                rowBottom = std::max(rowBottom, y);
            }
        }
        if (rowTop > rowBottom) {
            continue;
        }
        // The column's colour along the gradient.
        const double position = span > 0.0 ? std::clamp((centreX - gradientLeft) / span, 0.0, 1.0) : 0.0;
        const double opacity = position < 0.5
                                   ? opacities[0] + (opacities[1] - opacities[0]) * (position * 2.0)
                                   : opacities[1] + (opacities[2] - opacities[1]) * (position * 2.0 - 1.0);
        // The colour's premultiplied channels and alpha, as 0–255 levels per byte of coverage.
        const double columnAlpha = alpha * opacity;
        const double alphaPerShare = columnAlpha / 255.0;
        const std::array<double, 4> levelsPerShare{red * columnAlpha, green * columnAlpha, blue * columnAlpha,
                                                   columnAlpha};
        const int top = std::max(y0, static_cast<int>(std::floor(rowTop - reach)));
        const int bottom = std::min(y1, static_cast<int>(std::ceil(rowBottom + reach)));
        uchar* pixel = bits + static_cast<qsizetype>(top) * stride + static_cast<qsizetype>(x) * 4;
        for (int y = top; y <= bottom; ++y, pixel += stride) {
            const double centreY = y + 0.5;
            double nearest = reachSquared;
            for (std::size_t index = first; index <= end; ++index) {
                nearest = std::min(nearest, segments[index].distanceSquared(centreX, centreY));
            }
            if (nearest >= reachSquared) {
                continue;
            }
            // Rounded to a byte, as a painter's coverage is; a pixel a whole pixel inside
            // the edge is covered whole.
            const int share =
                nearest <= fullSquared ? 255 : static_cast<int>((reach - std::sqrt(nearest)) * 255.0 + 0.5);
            const double keep = 1.0 - alphaPerShare * share;
            auto* target = reinterpret_cast<QRgb*>(pixel);
            const QRgb below = *target;
            const auto channel = [keep, share](double level, int under) {
                return std::min(255, static_cast<int>(level * share + under * keep + 0.5));
            };
            *target =
                qRgba(channel(levelsPerShare[0], qRed(below)), channel(levelsPerShare[1], qGreen(below)),
                      channel(levelsPerShare[2], qBlue(below)), channel(levelsPerShare[3], qAlpha(below)));
        }
    }
}

} // namespace vorlix
