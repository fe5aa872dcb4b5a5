#include "Vorlix/overlays/WaveStroke.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlix {

namespace {

// Squared distance from (x, y) to the segment from `a` to `b`.
double distanceSquared(double x, double y, const QPointF& a, const QPointF& b) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = dx * dx + dy * dy;
    double t = length > 0.0 ? ((x - a.x()) * dx + (y - a.y()) * dy) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x() + t * dx - x;
    const double ey = a.y() + t * dy - y;
    return ex * ex + ey * ey;
}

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

    // The area the line touches, clear of coverage.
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
    const int areaWidth = x1 - x0 + 1;
    coverage_.assign(static_cast<std::size_t>(areaWidth) * static_cast<std::size_t>(y1 - y0 + 1), 0);

    // Column by column, the rows within reach of the segments near that column take the
    // coverage of the nearest of them: joins and caps come out round, and only the few
    // rows around the line are looked at.
    const qsizetype last = points.size() - 1;
    qsizetype first = 0;
    for (int x = x0; x <= x1; ++x) {
        const double centreX = x + 0.5;
        // Segments (a lone point too) whose reach covers this column.
        while (first < last && std::max(points[first].x(), points[first + 1].x()) + reach < centreX) {
            ++first;
        }
        double rowTop = std::numeric_limits<double>::max();
        double rowBottom = std::numeric_limits<double>::lowest();
        qsizetype end = first;
        for (qsizetype index = first; index <= std::max<qsizetype>(first, last - 1); ++index) {
            const QPointF& a = points[index];
            const QPointF& b = points[std::min(index + 1, last)];
            if (std::min(a.x(), b.x()) - reach > centreX) {
                break;
            }
            end = index;
            // The segment's heights over the column's reach.
            const double dx = b.x() - a.x();
            for (const double at : {centreX - reach, centreX + reach}) {
                const double t = dx != 0.0 ? std::clamp((at - a.x()) / dx, 0.0, 1.0) : 0.0;
                const double y = a.y() + t * (b.y() - a.y());
                rowTop = std::min(rowTop, y);
                rowBottom = std::max(rowBottom, y);
            }
        }
        if (rowTop > rowBottom) {
            continue;
        }
        const int top = std::max(y0, static_cast<int>(std::floor(rowTop - reach)));
        const int bottom = std::min(y1, static_cast<int>(std::ceil(rowBottom + reach)));
        for (int y = top; y <= bottom; ++y) {
            double nearest = reachSquared;
            for (qsizetype index = first; index <= end; ++index) {
                nearest = std::min(nearest, distanceSquared(centreX, y + 0.5, points[index],
                                                            points[std::min(index + 1, last)]));
            }
            if (nearest >= reachSquared) {
                continue;
            }
            const double share = std::min(1.0, reach - std::sqrt(nearest));
            coverage_[static_cast<std::size_t>(y - y0) * areaWidth + (x - x0)] =
                static_cast<quint8>(share * 255.0 + 0.5);
        }
    }

    // The colour of each column, then the line laid over the image.
    const double span = gradientRight - gradientLeft;
    const double red = colour.redF();
    const double green = colour.greenF();
    const double blue = colour.blueF();
    const double alpha = colour.alphaF();
    for (int y = y0; y <= y1; ++y) {
        const quint8* cover = coverage_.data() + static_cast<std::size_t>(y - y0) * areaWidth;
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            const quint8 share = cover[x - x0];
            if (share == 0) {
                continue;
            }
            const double position = span > 0.0 ? std::clamp((x + 0.5 - gradientLeft) / span, 0.0, 1.0) : 0.0;
            const double opacity =
                position < 0.5 ? opacities[0] + (opacities[1] - opacities[0]) * (position * 2.0)
                               : opacities[1] + (opacities[2] - opacities[1]) * (position * 2.0 - 1.0);
            const double a = alpha * opacity * (share / 255.0);
            const QRgb below = target[x];
            const double keep = 1.0 - a;
            const auto channel = [keep](double source, int under) {
                return std::clamp(static_cast<int>(source * 255.0 + under * keep + 0.5), 0, 255);
            };
            target[x] = qRgba(channel(red * a, qRed(below)), channel(green * a, qGreen(below)),
                              channel(blue * a, qBlue(below)), channel(a, qAlpha(below)));
        }
    }
}

} // namespace vorlix
