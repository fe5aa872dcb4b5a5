#include "Vorlix/overlays/SoftDiscCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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
inline void blendFour(float* plane, __m128 source, __m128 keep) {
    _mm_storeu_ps(plane, _mm_add_ps(source, _mm_mul_ps(_mm_loadu_ps(plane), keep)));
}

// Four values between line[i] and line[i + 1], `share` of the way, from i = at on.
inline __m128 betweenFour(const float* line, __m128 share) {
    const __m128 left = _mm_loadu_ps(line);
    return _mm_add_ps(left, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(line + 1), left), share));
}

// Four premultiplied pixels from the planes' values at `at` and after, `share` of the way
// to their right neighbours, as the bits of premultiplied ARGB32.
inline __m128 pixelsFour(const float* a, const float* r, const float* g, const float* b, __m128 share) {
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 alpha = betweenFour(a, share);
    const auto channel = [&](__m128 value) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(value, alpha), scale), half));
    };
    __m128i pixel = _mm_slli_epi32(channel(alpha), 24);
    pixel = _mm_or_si128(pixel, _mm_slli_epi32(channel(betweenFour(r, share)), 16));
    pixel = _mm_or_si128(pixel, _mm_slli_epi32(channel(betweenFour(g, share)), 8));
    return _mm_castsi128_ps(_mm_or_si128(pixel, channel(betweenFour(b, share))));
}
#endif

// One row of one disc: the planes' row it lies on and what it lays there.
struct DiscRow {
    std::array<float*, 4> planes; // red, green, blue, alpha
    std::array<float, 4> colour;  // premultiplied
    float centreX = 0;
    float dySquared = 0;
    float radius = 0;
    float perDeviation = 0;
};

void fullSpanPlain(const DiscRow& row, int from, int to) {
    const float keep = 1.0f - row.colour[3];
    for (std::size_t plane = 0; plane < 4; ++plane) {
        float* values = row.planes[plane];
        for (int x = from; x < to; ++x) {
            values[x] = row.colour[plane] + values[x] * keep;
        }
    }
}

void rimSpanPlain(const DiscRow& row, int from, int to) {
    for (int x = from; x < to; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - row.centreX;
        const float share = edgeShare((row.radius - std::sqrt(dx * dx + row.dySquared)) * row.perDeviation);
        const float keep = 1.0f - row.colour[3] * share;
        for (std::size_t plane = 0; plane < 4; ++plane) {
            row.planes[plane][x] = row.colour[plane] * share + row.planes[plane][x] * keep;
        }
    }
}

#if defined(__SSE2__)
void fullSpanFour(const DiscRow& row, int from, int to) {
    const __m128 keep = _mm_set1_ps(1.0f - row.colour[3]);
    int x = from;
    for (; x + 4 <= to; x += 4) {
        for (std::size_t plane = 0; plane < 4; ++plane) {
            blendFour(row.planes[plane] + x, _mm_set1_ps(row.colour[plane]), keep);
        }
    }
    fullSpanPlain(row, x, to);
}

void rimSpanFour(const DiscRow& row, int from, int to) {
    const __m128 dySquared = _mm_set1_ps(row.dySquared);
    const __m128 radius = _mm_set1_ps(row.radius);
    const __m128 perDeviation = _mm_set1_ps(row.perDeviation);
    const __m128 offsets = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);
    int x = from;
    for (; x + 4 <= to; x += 4) {
        const __m128 dx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x) - row.centreX), offsets);
        const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dySquared));
        const __m128 share = edgeShare(_mm_mul_ps(_mm_sub_ps(radius, distance), perDeviation));
        const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(row.colour[3]), share));
        for (std::size_t plane = 0; plane < 4; ++plane) {
            blendFour(row.planes[plane] + x, _mm_mul_ps(_mm_set1_ps(row.colour[plane]), share), keep);
        }
    }
    rimSpanPlain(row, x, to);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define VORLIX_SOFT_DISC_AVX2 1
// The same eight pixels at a time, on processors that have the wider registers.
__attribute__((target("avx2,fma"))) void fullSpanEight(const DiscRow& row, int from, int to) {
    const __m256 keep = _mm256_set1_ps(1.0f - row.colour[3]);
    int x = from;
    for (; x + 8 <= to; x += 8) {
        for (std::size_t plane = 0; plane < 4; ++plane) {
            float* values = row.planes[plane] + x;
            _mm256_storeu_ps(
                values, _mm256_fmadd_ps(_mm256_loadu_ps(values), keep, _mm256_set1_ps(row.colour[plane])));
        }
    }
    fullSpanFour(row, x, to);
}

__attribute__((target("avx2,fma"))) void rimSpanEight(const DiscRow& row, int from, int to) {
    const __m256 dySquared = _mm256_set1_ps(row.dySquared);
    const __m256 radius = _mm256_set1_ps(row.radius);
    const __m256 perDeviation = _mm256_set1_ps(row.perDeviation);
    const __m256 offsets = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
    const __m256 lowest = _mm256_set1_ps(-reach);
    const __m256 highest = _mm256_set1_ps(reach);
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const __m256 dx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x) - row.centreX), offsets);
        const __m256 distance = _mm256_sqrt_ps(_mm256_fmadd_ps(dx, dx, dySquared));
        __m256 t = _mm256_mul_ps(_mm256_sub_ps(radius, distance), perDeviation);
        const __m256 inside = _mm256_cmp_ps(t, lowest, _CMP_GT_OQ);
        t = _mm256_max_ps(_mm256_min_ps(t, highest), lowest);
        const __m256 t2 = _mm256_mul_ps(t, t);
        __m256 sum = _mm256_fmadd_ps(_mm256_set1_ps(profile9), t2, _mm256_set1_ps(profile7));
        sum = _mm256_fmadd_ps(sum, t2, _mm256_set1_ps(profile5));
        sum = _mm256_fmadd_ps(sum, t2, _mm256_set1_ps(profile3));
        sum = _mm256_fmadd_ps(sum, t2, _mm256_set1_ps(profile1));
        const __m256 share = _mm256_and_ps(inside, _mm256_fmadd_ps(t, sum, _mm256_set1_ps(0.5f)));
        const __m256 keep = _mm256_fnmadd_ps(_mm256_set1_ps(row.colour[3]), share, _mm256_set1_ps(1.0f));
        for (std::size_t plane = 0; plane < 4; ++plane) {
            float* values = row.planes[plane] + x;
            _mm256_storeu_ps(values,
                             _mm256_fmadd_ps(_mm256_loadu_ps(values), keep,
                                             _mm256_mul_ps(_mm256_set1_ps(row.colour[plane]), share)));
        }
    }
    rimSpanFour(row, x, to);
}

__attribute__((target("avx2,fma"))) inline __m256 betweenEight(const float* line, __m256 share) {
    const __m256 left = _mm256_loadu_ps(line);
    return _mm256_fmadd_ps(_mm256_sub_ps(_mm256_loadu_ps(line + 1), left), share, left);
}

__attribute__((target("avx2,fma"))) inline __m256i channelEight(__m256 value, __m256 alpha) {
    return _mm256_cvttps_epi32(
        _mm256_fmadd_ps(_mm256_min_ps(value, alpha), _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f)));
}

// Eight premultiplied pixels, as pixelsFour.
__attribute__((target("avx2,fma"))) inline __m256 pixelsEight(const float* a, const float* r, const float* g,
                                                              const float* b, __m256 share) {
    const __m256 alpha = betweenEight(a, share);
    __m256i pixel = _mm256_slli_epi32(channelEight(alpha, alpha), 24);
    pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(channelEight(betweenEight(r, share), alpha), 16));
    pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(channelEight(betweenEight(g, share), alpha), 8));
    return _mm256_castsi256_ps(_mm256_or_si256(pixel, channelEight(betweenEight(b, share), alpha)));
}

// The pixels of canvas columns from 0 on, eight columns at a time at four phases each, as
// writeScaledTo lays them; returns the first pixel it left.
__attribute__((target("avx2,fma"))) int scaleRowByFourEight(const float* a, const float* r, const float* g,
                                                            const float* b, quint32* out, int width,
                                                            int columns, const int* offsets,
                                                            const float* weights) {
    const __m256 shares[4] = {_mm256_set1_ps(weights[0]), _mm256_set1_ps(weights[1]),
                              _mm256_set1_ps(weights[2]), _mm256_set1_ps(weights[3])};
    int column = 0;
    for (int i = 0; i + 8 <= width && 4 * i + 32 <= columns; i += 8) {
        const __m256 p0 = pixelsEight(a + i + offsets[0], r + i + offsets[0], g + i + offsets[0],
                                      b + i + offsets[0], shares[0]);
        const __m256 p1 = pixelsEight(a + i + offsets[1], r + i + offsets[1], g + i + offsets[1],
                                      b + i + offsets[1], shares[1]);
        const __m256 p2 = pixelsEight(a + i + offsets[2], r + i + offsets[2], g + i + offsets[2],
                                      b + i + offsets[2], shares[2]);
        const __m256 p3 = pixelsEight(a + i + offsets[3], r + i + offsets[3], g + i + offsets[3],
                                      b + i + offsets[3], shares[3]);
        // Turned about within each half: half j of row c holds column i + 4j + c's phases.
        const __m256 low01 = _mm256_unpacklo_ps(p0, p1);
        const __m256 high01 = _mm256_unpackhi_ps(p0, p1);
        const __m256 low23 = _mm256_unpacklo_ps(p2, p3);
        const __m256 high23 = _mm256_unpackhi_ps(p2, p3);
        const __m256 c0 = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 c1 = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 c2 = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 c3 = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2));
        auto* target = reinterpret_cast<float*>(out + 4 * i);
        _mm256_storeu_ps(target, _mm256_permute2f128_ps(c0, c1, 0x20));
        _mm256_storeu_ps(target + 8, _mm256_permute2f128_ps(c2, c3, 0x20));
        _mm256_storeu_ps(target + 16, _mm256_permute2f128_ps(c0, c1, 0x31));
        _mm256_storeu_ps(target + 24, _mm256_permute2f128_ps(c2, c3, 0x31));
        column = 4 * i + 32;
    }
    return column;
}
#endif

using SpanFunction = void (*)(const DiscRow&, int, int);

// The widest kernels the processor runs.
std::pair<SpanFunction, SpanFunction> spanFunctions() {
#if defined(VORLIX_SOFT_DISC_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return {fullSpanEight, rimSpanEight};
    }
#endif
#if defined(__SSE2__)
    return {fullSpanFour, rimSpanFour};
#else
    return {fullSpanPlain, rimSpanPlain};
#endif
}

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

void SoftDiscCanvas::addDisc(const QPointF& canvasCentre, double radius, double deviation,
                             const QColor& colour) {
    const double opacity = colour.alphaF();
    if (!(radius > 0.0) || !(deviation > 0.0) || !(opacity > 0.0) || area_.isEmpty()) {
        return;
    }
    const QPointF centre = canvasCentre - QPointF(area_.topLeft());
    const double outer = radius + reachDeviations * deviation;
    const double inner = radius - reachDeviations * deviation;
    static const auto [fullSpan, rimSpan] = spanFunctions();
    DiscRow discRow;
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
        rimSpan(discRow, std::max(0, innerFrom - whole(innerFrom - outerFrom)), innerFrom);
        fullSpan(discRow, innerFrom, innerTo);
        rimSpan(discRow, innerTo, std::min(width, innerTo + whole(outerTo - innerTo)));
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
        const double position = (phase + 0.5) / factor - 0.5;
        const double below = std::floor(position);
        offsets[static_cast<std::size_t>(phase)] = static_cast<int>(below);
        weights[static_cast<std::size_t>(phase)] = static_cast<float>(position - below);
    }
    const std::size_t padded = static_cast<std::size_t>(width) + 2;
    between_.resize(4 * padded);
    const std::array<const std::vector<float>*, 4> planes = {&alpha_, &red_, &green_, &blue_};
    const auto packed = [](float a, float r, float g, float b) {
        const auto channel = [](float value) { return static_cast<uint>(value * 255.0f + 0.5f); };
        return (channel(a) << 24) | (channel(std::min(r, a)) << 16) | (channel(std::min(g, a)) << 8) |
               channel(std::min(b, a));
    };

    for (int outputRow = 0; outputRow < height * factor && outputRow < image.height(); ++outputRow) {
        const auto rowPhase = static_cast<std::size_t>(outputRow % factor);
        const float weight = weights[rowPhase];
        const int row = outputRow / factor + offsets[rowPhase];
        const std::size_t upper = static_cast<std::size_t>(std::clamp(row, 0, height - 1)) * stride_;
        const std::size_t lower = static_cast<std::size_t>(std::clamp(row + 1, 0, height - 1)) * stride_;
        for (std::size_t plane = 0; plane < 4; ++plane) {
            const float* source = planes[plane]->data();
            float* line = between_.data() + plane * padded + 1;
            int x = 0;
#if defined(__SSE2__)
            const __m128 share = _mm_set1_ps(weight);
            for (; x + 4 <= width; x += 4) {
                const __m128 top = _mm_loadu_ps(source + upper + static_cast<std::size_t>(x));
                const __m128 bottom = _mm_loadu_ps(source + lower + static_cast<std::size_t>(x));
                _mm_storeu_ps(line + x, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), share)));
            }
#endif
            for (; x < width; ++x) {
                const float top = source[upper + static_cast<std::size_t>(x)];
                line[x] = top + (source[lower + static_cast<std::size_t>(x)] - top) * weight;
            }
            line[-1] = line[0];
            line[width] = line[width - 1];
        }
        const float* a = between_.data() + 1;
        const float* r = a + padded;
        const float* g = r + padded;
        const float* b = g + padded;
        auto* out = reinterpret_cast<quint32*>(image.scanLine(outputRow));
        const int columns = std::min(width * factor, image.width());
        int column = 0;
#if defined(__SSE2__)
        if (factor == 4) {
#if defined(VORLIX_SOFT_DISC_AVX2)
            static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
            if (wide) {
                column = scaleRowByFourEight(a, r, g, b, out, width, columns, offsets.data(), weights.data());
            }
#endif
            // Four canvas columns make sixteen pixels: each phase over four columns at once,
            // then turned about so that each column's four phases lie side by side.
            const __m128 shares[4] = {_mm_set1_ps(weights[0]), _mm_set1_ps(weights[1]),
                                      _mm_set1_ps(weights[2]), _mm_set1_ps(weights[3])};
            const auto phase = [&](int i, std::size_t k) {
                const int at = i + offsets[k];
                return pixelsFour(a + at, r + at, g + at, b + at, shares[k]);
            };
            for (int i = column / 4; i + 4 <= width && 4 * i + 16 <= columns; i += 4) {
                __m128 p0 = phase(i, 0);
                __m128 p1 = phase(i, 1);
                __m128 p2 = phase(i, 2);
                __m128 p3 = phase(i, 3);
                _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
                _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * i), p0);
                _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * i + 4), p1);
                _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * i + 8), p2);
                _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * i + 12), p3);
                column = 4 * i + 16;
            }
        }
#endif
        for (; column < columns; ++column) {
            const auto columnPhase = static_cast<std::size_t>(column % factor);
            const float w = weights[columnPhase];
            const int i = column / factor + offsets[columnPhase];
            const auto lerp = [&](const float* line) { return line[i] + (line[i + 1] - line[i]) * w; };
            out[column] = packed(lerp(a), lerp(r), lerp(g), lerp(b));
        }
    }
}

} // namespace vorlix
