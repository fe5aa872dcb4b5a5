#include "Vorlix/overlays/SoftDiscCanvas.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlix {

namespace {

// The share of a disc's colour at `t` deviations inside its edge (negative: outside):
// the normal distribution's cumulative function, as an odd polynomial good to 2e-4 over
// ±reachDeviations, where the rim is worked out.
constexpr float profile1 = 0.39871884f;
constexpr float profile3 = -0.065674956f;
constexpr float profile5 = 0.0091267211f;
constexpr float profile7 = -0.00081173417f;
constexpr float profile9 = 3.3419001e-05f;
constexpr auto reach = static_cast<float>(SoftDiscCanvas::reachDeviations);

float edgeShare(float t) {
    if (t <= -reach) {
        return 0.0f;
    }
    t = std::min(t, reach);
    const float t2 = t * t;
    return 0.5f + t * (profile1 + t2 * (profile3 + t2 * (profile5 + t2 * (profile7 + t2 * profile9))));
}

#if defined(__SSE2__)
__m128 edgeShare(__m128 t) {
    const __m128 outside = _mm_cmpgt_ps(t, _mm_set1_ps(-reach));
    t = _mm_max_ps(_mm_min_ps(t, _mm_set1_ps(reach)), _mm_set1_ps(-reach));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 sum = _mm_set1_ps(profile9);
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile7));
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile5));
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile3));
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile1));
    return _mm_and_ps(outside, _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(t, sum)));
}

// plane = source + plane × keep, four pixels at once.
void blendFour(float* plane, __m128 source, __m128 keep) {
    _mm_storeu_ps(plane, _mm_add_ps(source, _mm_mul_ps(_mm_loadu_ps(plane), keep)));
}
#endif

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
}

void SoftDiscCanvas::blendSpan(int row, int from, int to, const float* premultiplied) {
    const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_);
    float* red = red_.data() + start;
    float* green = green_.data() + start;
    float* blue = blue_.data() + start;
    float* alpha = alpha_.data() + start;
    const float keep = 1.0f - premultiplied[3];
    int x = from;
#if defined(__SSE2__)
    const __m128 keepFour = _mm_set1_ps(keep);
    for (; x + 4 <= to; x += 4) {
        blendFour(red + x, _mm_set1_ps(premultiplied[0]), keepFour);
        blendFour(green + x, _mm_set1_ps(premultiplied[1]), keepFour);
        blendFour(blue + x, _mm_set1_ps(premultiplied[2]), keepFour);
        blendFour(alpha + x, _mm_set1_ps(premultiplied[3]), keepFour);
    }
#endif
    for (; x < to; ++x) {
        red[x] = premultiplied[0] + red[x] * keep;
        green[x] = premultiplied[1] + green[x] * keep;
        blue[x] = premultiplied[2] + blue[x] * keep;
        alpha[x] = premultiplied[3] + alpha[x] * keep;
    }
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
    const float premultiplied[4] = {
        static_cast<float>(colour.redF() * opacity), static_cast<float>(colour.greenF() * opacity),
        static_cast<float>(colour.blueF() * opacity), static_cast<float>(opacity)};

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
        // The rim, where the blur shades the disc off.
        const std::size_t start = static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_);
        float* red = red_.data() + start;
        float* green = green_.data() + start;
        float* blue = blue_.data() + start;
        float* alpha = alpha_.data() + start;
        const double dySquared = dy * dy;
        const auto rim = [&](int from, int to) {
            int x = from;
#if defined(__SSE2__)
            const __m128 dyFour = _mm_set1_ps(static_cast<float>(dySquared));
            const __m128 radiusFour = _mm_set1_ps(static_cast<float>(radius));
            const __m128 perDeviation = _mm_set1_ps(static_cast<float>(1.0 / deviation));
            const __m128 offsets = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);
            const float left = static_cast<float>(centre.x());
            for (; x + 4 <= to; x += 4) {
                const __m128 dx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x) - left), offsets);
                const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dyFour));
                const __m128 share = edgeShare(_mm_mul_ps(_mm_sub_ps(radiusFour, distance), perDeviation));
                const __m128 keep =
                    _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(premultiplied[3]), share));
                blendFour(red + x, _mm_mul_ps(_mm_set1_ps(premultiplied[0]), share), keep);
                blendFour(green + x, _mm_mul_ps(_mm_set1_ps(premultiplied[1]), share), keep);
                blendFour(blue + x, _mm_mul_ps(_mm_set1_ps(premultiplied[2]), share), keep);
                blendFour(alpha + x, _mm_mul_ps(_mm_set1_ps(premultiplied[3]), share), keep);
            }
#endif
            for (; x < to; ++x) {
                const double dx = x + 0.5 - centre.x();
                const double distance = std::sqrt(dx * dx + dySquared);
                const float share = edgeShare(static_cast<float>((radius - distance) / deviation));
                const float keep = 1.0f - premultiplied[3] * share;
                red[x] = premultiplied[0] * share + red[x] * keep;
                green[x] = premultiplied[1] * share + green[x] * keep;
                blue[x] = premultiplied[2] * share + blue[x] * keep;
                alpha[x] = premultiplied[3] * share + alpha[x] * keep;
            }
        };
        rim(outerFrom, innerFrom);
        // The middle, where the disc is full.
        blendSpan(row, innerFrom, innerTo, premultiplied);
        rim(innerTo, outerTo);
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

} // namespace vorlix
