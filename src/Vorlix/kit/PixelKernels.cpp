/*
 * Holds plain, SSE2 and AVX2-with-FMA versions of the disc blending, row interpolation and row
 * upscaling loops. Each set is gathered into a table of function pointers, and every public call
 * goes through the table of the active path. Each wider loop covers whole groups of columns and
 * hands what is left to the next narrower version, down to the plain one. The active path is the
 * one a test forced, if any; otherwise it is the widest runnable one, found once at first use.
 */
#include "Vorlix/kit/PixelKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
// Defined only when the compiler targets SSE2; the four-wide versions exist only then.
#define VORLIX_PIXEL_KERNELS_FOUR 1
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The eight-wide functions get a per-function target attribute, so the build itself need not
// target AVX2. They are chosen only after a run-time check of the processor.
#define VORLIX_PIXEL_KERNELS_EIGHT 1
#endif

namespace vorlix::PixelKernels {

namespace {

// The share of a disc's colour at `t` deviations inside its edge (negative: outside):
// the normal distribution's cumulative function, as an odd polynomial good to 2e-4 over
// ±reachDeviations, where the rim is worked out.
constexpr float profile1 = 0.39871884f;
constexpr float profile3 = -0.065674956f;
constexpr float profile5 = 0.0091267211f;
constexpr float profile7 = -0.00081173417f;
constexpr float profile9 = 3.3419001e-05f;
// Kept as a float so the float loops compare and clamp against it without conversion.
constexpr auto reach = static_cast<float>(reachDeviations);

// ---- The plain versions: the reference every other version is held against.

float edgeShare(float t) {
    // Far outside the edge the share is exactly zero. Far inside, t is clamped, so the polynomial
    // is only evaluated within the range it was fitted over.
    if (t <= -reach) {
        return 0.0f;
    }
    t = std::min(t, reach);
    const float t2 = t * t;
    // Horner form of the odd polynomial plus 0.5, so share(−t) = 1 − share(t). At t = 0, a pixel
    // centre right on the edge, the share is 0.5.
    return 0.5f + t * (profile1 + t2 * (profile3 + t2 * (profile5 + t2 * (profile7 + t2 * profile9))));
}

void blendFullPlain(const DiscRow& row, int from, int to) {
    // Premultiplied source over. With colour alpha 0.4, keep is 0.6, so a plane value of 0.5
    // becomes the colour's value plus 0.3.
    const float keep = 1.0f - row.colour[3];
    for (std::size_t plane = 0; plane < 4; ++plane) {
        float* values = row.planes[plane];
        for (int x = from; x < to; ++x) {
            values[x] = row.colour[plane] + values[x] * keep;
        }
    }
}

void blendRimPlain(const DiscRow& row, int from, int to) {
    for (int x = from; x < to; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - row.centreX;
        // t counts the deviations the pixel centre lies inside the edge. Radius 10, distance 12
        // and a deviation of 2 (perDeviation 0.5) give t = −1.
        const float share = edgeShare((row.radius - std::sqrt(dx * dx + row.dySquared)) * row.perDeviation);
        // The share scales the colour's alpha too, so a pixel partly covered by the rim lets
        // through more of what lies beneath.
        const float keep = 1.0f - row.colour[3] * share;
        for (std::size_t plane = 0; plane < 4; ++plane) {
            row.planes[plane][x] = row.colour[plane] * share + row.planes[plane][x] * keep;
        }
    }
}

// Starts at from, so the vector versions can pass it their leftover columns.
void interpolatePlain(const float* top, const float* bottom, float* out, int from, int count, float weight) {
    for (int x = from; x < count; ++x) {
        out[x] = top[x] + (bottom[x] - top[x]) * weight;
    }
}

quint32 packed(float a, float r, float g, float b) {
    // Rounds to nearest by adding 0.5 before truncating.
    const auto channel = [](float value) { return static_cast<quint32>(value * 255.0f + 0.5f); };
    // Each colour channel is capped at alpha, as premultiplied ARGB32 requires.
    return (channel(a) << 24) | (channel(std::min(r, a)) << 16) | (channel(std::min(g, a)) << 8) |
           channel(std::min(b, a));
}

// Each output column is worked out on its own, so any starting column can be handed in.
void scaleColumnsPlain(const std::array<const float*, 4>& planes, const ScaleSteps& steps, quint32* out,
                       int from, int columns) {
    const auto [a, r, g, b] = planes;
    for (int column = from; column < columns; ++column) {
        // With factor 4, column 9 is phase 1. It reads source column 2 + offsets[1] and its right
        // neighbour, weights[1] of the way between them.
        const int phase = column % steps.factor;
        const float weight = steps.weights[phase];
        const int i = column / steps.factor + steps.offsets[phase];
        // This read of line[i + 1] is why each plane must be readable one value past its last
        // column.
        const auto between = [&](const float* line) { return line[i] + (line[i + 1] - line[i]) * weight; };
        out[column] = packed(between(a), between(r), between(g), between(b));
    }
}

// ---- Four at a time.

#if defined(VORLIX_PIXEL_KERNELS_FOUR)
__m128 edgeShare(__m128 t) {
    // All bits are set in lanes where t > −reach; the final AND zeroes the rest, matching the
    // plain version's early zero. The extra lower clamp below therefore changes no result, and a
    // NaN t compares false and also gives zero.
    const __m128 outside = _mm_cmpgt_ps(t, _mm_set1_ps(-reach));
    t = _mm_max_ps(_mm_min_ps(t, _mm_set1_ps(reach)), _mm_set1_ps(-reach));
    const __m128 t2 = _mm_mul_ps(t, t);
    // Horner's scheme, from the highest coefficient down.
    __m128 sum = _mm_set1_ps(profile9);
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile7));
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile5));
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile3));
    sum = _mm_add_ps(_mm_mul_ps(sum, t2), _mm_set1_ps(profile1));
    return _mm_and_ps(outside, _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(t, sum)));
}

// plane = source + plane × keep, four pixels at once.
inline void blendFour(float* plane, __m128 source, __m128 keep) {
    // Unaligned loads and stores, since a group may start at any column.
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
        // The same min-with-alpha, scaling and +0.5 truncation as packed, on four lanes.
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(value, alpha), scale), half));
    };
    __m128i pixel = _mm_slli_epi32(channel(alpha), 24);
    pixel = _mm_or_si128(pixel, _mm_slli_epi32(channel(betweenFour(r, share)), 16));
    pixel = _mm_or_si128(pixel, _mm_slli_epi32(channel(betweenFour(g, share)), 8));
    // The integer pixels come back reinterpreted as floats, bits unchanged, so the float transpose
    // can reorder them.
    return _mm_castsi128_ps(_mm_or_si128(pixel, channel(betweenFour(b, share))));
}

void blendFullFour(const DiscRow& row, int from, int to) {
    const __m128 keep = _mm_set1_ps(1.0f - row.colour[3]);
    int x = from;
    for (; x + 4 <= to; x += 4) {
        for (std::size_t plane = 0; plane < 4; ++plane) {
            blendFour(row.planes[plane] + x, _mm_set1_ps(row.colour[plane]), keep);
        }
    }
    // The last zero to three columns go through the plain version.
    blendFullPlain(row, x, to);
}

void blendRimFour(const DiscRow& row, int from, int to) {
    const __m128 dySquared = _mm_set1_ps(row.dySquared);
    const __m128 radius = _mm_set1_ps(row.radius);
    const __m128 perDeviation = _mm_set1_ps(row.perDeviation);
    // Lane k gets the pixel centre x + k + 0.5.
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
    blendRimPlain(row, x, to);
}

// Runs from column zero; the plain loop finishes the last zero to three values.
void interpolateFour(const float* top, const float* bottom, float* out, int count, float weight) {
    const __m128 share = _mm_set1_ps(weight);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128 upper = _mm_loadu_ps(top + x);
        _mm_storeu_ps(out + x,
                      _mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(bottom + x), upper), share)));
    }
    interpolatePlain(top, bottom, out, x, count, weight);
}

// Scaling by four from canvas column `first` on: each phase over four columns at once,
// then turned about so that each column's four phases lie side by side, sixteen pixels a
// step. Returns the first output column it left.
int scaleByFourFour(const std::array<const float*, 4>& planes, int width, const ScaleSteps& steps,
                    quint32* out, int columns, int first) {
    const auto [a, r, g, b] = planes;
    const __m128 shares[4] = {_mm_set1_ps(steps.weights[0]), _mm_set1_ps(steps.weights[1]),
                              _mm_set1_ps(steps.weights[2]), _mm_set1_ps(steps.weights[3])};
    const auto phase = [&](int i, int k) {
        const int at = i + steps.offsets[k];
        return pixelsFour(a + at, r + at, g + at, b + at, shares[k]);
    };
    // If the loop never runs, the column returned is 4 × first, where the caller's plain loop
    // resumes.
    int column = 4 * first;
    // Each step takes four source columns to sixteen output columns. The loop stops once four more
    // source columns or sixteen more output columns would not fit.
    for (int i = first; i + 4 <= width && 4 * i + 16 <= columns; i += 4) {
        // Lane j of p_k is output column 4(i + j) + k. After the transpose, lane k of p_j holds
        // that column, so each register holds four consecutive pixels. At i = 0, p0 goes from
        // columns 0, 4, 8, 12 to 0, 1, 2, 3.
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
    return column;
}

void scaleRowFour(const std::array<const float*, 4>& planes, int width, const ScaleSteps& steps, quint32* out,
                  int columns) {
    // Only a factor of four has a vector path; any other factor is scaled wholly by the plain
    // loop.
    const int column = steps.factor == 4 ? scaleByFourFour(planes, width, steps, out, columns, 0) : 0;
    scaleColumnsPlain(planes, steps, out, column, columns);
}
#endif

// ---- Eight at a time, on processors that have the wider registers.

#if defined(VORLIX_PIXEL_KERNELS_EIGHT)
#define VORLIX_EIGHT_WIDE __attribute__((target("avx2,fma")))

// Compiled for AVX2 and FMA whatever the build's target, so it must only run where
// processorRunsEightWide holds, which kernelsOf checks.
VORLIX_EIGHT_WIDE void blendFullEight(const DiscRow& row, int from, int to) {
    const __m256 keep = _mm256_set1_ps(1.0f - row.colour[3]);
    int x = from;
    for (; x + 8 <= to; x += 8) {
        for (std::size_t plane = 0; plane < 4; ++plane) {
            float* values = row.planes[plane] + x;
            // The fused multiply-add rounds once, so results can differ from the plain version's
            // in the last bits.
            _mm256_storeu_ps(
                values, _mm256_fmadd_ps(_mm256_loadu_ps(values), keep, _mm256_set1_ps(row.colour[plane])));
        }
    }
    // Fewer than eight columns left go four-wide, and that version's remainder goes plain.
    blendFullFour(row, x, to);
}

// The edge profile is worked out inline with fused multiply-adds rather than by calling the
// four-wide edgeShare.
VORLIX_EIGHT_WIDE void blendRimEight(const DiscRow& row, int from, int to) {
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
        // An ordered comparison: a NaN t gives a false lane and so a zero share.
        const __m256 inside = _mm256_cmp_ps(t, lowest, _CMP_GT_OQ);
        t = _mm256_max_ps(_mm256_min_ps(t, highest), lowest);
        const __m256 t2 = _mm256_mul_ps(t, t);
        __m256 sum = _mm256_fmadd_ps(_mm256_set1_ps(profile9), t2, _mm256_set1_ps(profile7));
        sum = _mm256_fmadd_ps(sum, t2, _mm256_set1_ps(profile5));
        sum = _mm256_fmadd_ps(sum, t2, _mm256_set1_ps(profile3));
        sum = _mm256_fmadd_ps(sum, t2, _mm256_set1_ps(profile1));
        const __m256 share = _mm256_and_ps(inside, _mm256_fmadd_ps(t, sum, _mm256_set1_ps(0.5f)));
        // fnmadd gives 1 − alpha × share, the keep of the plain version.
        const __m256 keep = _mm256_fnmadd_ps(_mm256_set1_ps(row.colour[3]), share, _mm256_set1_ps(1.0f));
        for (std::size_t plane = 0; plane < 4; ++plane) {
            float* values = row.planes[plane] + x;
            _mm256_storeu_ps(values,
                             _mm256_fmadd_ps(_mm256_loadu_ps(values), keep,
                                             _mm256_mul_ps(_mm256_set1_ps(row.colour[plane]), share)));
        }
    }
    blendRimFour(row, x, to);
}

// left + (right − left) × share in one fused step.
VORLIX_EIGHT_WIDE inline __m256 betweenEight(const float* line, __m256 share) {
    const __m256 left = _mm256_loadu_ps(line);
    return _mm256_fmadd_ps(_mm256_sub_ps(_mm256_loadu_ps(line + 1), left), share, left);
}

VORLIX_EIGHT_WIDE inline __m256i channelEight(__m256 value, __m256 alpha) {
    return _mm256_cvttps_epi32(
        _mm256_fmadd_ps(_mm256_min_ps(value, alpha), _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f)));
}

// Eight premultiplied pixels, as pixelsFour.
VORLIX_EIGHT_WIDE inline __m256 pixelsEight(const float* a, const float* r, const float* g, const float* b,
                                            __m256 share) {
    const __m256 alpha = betweenEight(a, share);
    __m256i pixel = _mm256_slli_epi32(channelEight(alpha, alpha), 24);
    pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(channelEight(betweenEight(r, share), alpha), 16));
    pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(channelEight(betweenEight(g, share), alpha), 8));
    return _mm256_castsi256_ps(_mm256_or_si256(pixel, channelEight(betweenEight(b, share), alpha)));
}

// Scaling by four, eight canvas columns at four phases each a step, as scaleByFourFour;
// returns the first canvas column it left.
VORLIX_EIGHT_WIDE int scaleByFourEight(const std::array<const float*, 4>& planes, int width,
                                       const ScaleSteps& steps, quint32* out, int columns) {
    const auto [a, r, g, b] = planes;
    const int* offsets = steps.offsets;
    const __m256 shares[4] = {_mm256_set1_ps(steps.weights[0]), _mm256_set1_ps(steps.weights[1]),
                              _mm256_set1_ps(steps.weights[2]), _mm256_set1_ps(steps.weights[3])};
    int i = 0;
    // Eight source columns become thirty-two output columns a step.
    for (; i + 8 <= width && 4 * i + 32 <= columns; i += 8) {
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
        // 0x20 joins the low halves of its two inputs and 0x31 the high halves. Together the four
        // stores write the phases of source columns i to i + 7 in order: thirty-two consecutive
        // pixels.
        _mm256_storeu_ps(target, _mm256_permute2f128_ps(c0, c1, 0x20));
        _mm256_storeu_ps(target + 8, _mm256_permute2f128_ps(c2, c3, 0x20));
        _mm256_storeu_ps(target + 16, _mm256_permute2f128_ps(c0, c1, 0x31));
        _mm256_storeu_ps(target + 24, _mm256_permute2f128_ps(c2, c3, 0x31));
    }
    // The source column reached, which scaleByFourFour takes as its starting point.
    return i;
}

void scaleRowEight(const std::array<const float*, 4>& planes, int width, const ScaleSteps& steps,
                   quint32* out, int columns) {
    int column = 0;
    if (steps.factor == 4) {
        // What is left of eight columns goes four at a time.
        const int first = scaleByFourEight(planes, width, steps, out, columns);
        // scaleByFourFour returns the output column where it stopped, and the plain loop finishes
        // the row from there.
        column = scaleByFourFour(planes, width, steps, out, columns, first);
    }
    scaleColumnsPlain(planes, steps, out, column, columns);
}

bool processorRunsEightWide() {
    // The processor is asked once; the static's initialisation runs once, even with several
    // threads.
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return runs;
}
#endif

// One version of every kernel.
struct Kernels {
    void (*blendFull)(const DiscRow&, int, int);
    void (*blendRim)(const DiscRow&, int, int);
    void (*interpolate)(const float*, const float*, float*, int, float);
    void (*scaleRow)(const std::array<const float*, 4>&, int, const ScaleSteps&, quint32*, int);
};

// The plain loops take a start column, so lambdas adapt them to the table's signatures with a
// start of zero.
const Kernels plainKernels{blendFullPlain, blendRimPlain,
                           [](const float* top, const float* bottom, float* out, int count, float weight) {
                               interpolatePlain(top, bottom, out, 0, count, weight);
                           },
                           [](const std::array<const float*, 4>& planes, int, const ScaleSteps& steps,
                              quint32* out,
                              int columns) { scaleColumnsPlain(planes, steps, out, 0, columns); }};
#if defined(VORLIX_PIXEL_KERNELS_FOUR)
const Kernels fourWideKernels{blendFullFour, blendRimFour, interpolateFour, scaleRowFour};
#endif
#if defined(VORLIX_PIXEL_KERNELS_EIGHT)
// Interpolation has no eight-wide version: the four-wide one serves.
const Kernels eightWideKernels{blendFullEight, blendRimEight, interpolateFour, scaleRowEight};
#endif

// The kernels of `path`, or nullptr where they are not built or the processor lacks the registers.
const Kernels* kernelsOf(Path path) {
    // A null result means the path cannot be used; runnablePaths, forcePath and activeKernels all
    // rely on this test.
    switch (path) {
    case Path::plain:
        return &plainKernels;
    case Path::fourWide:
#if defined(VORLIX_PIXEL_KERNELS_FOUR)
        return &fourWideKernels;
#else
        return nullptr;
#endif
    case Path::eightWide:
#if defined(VORLIX_PIXEL_KERNELS_EIGHT)
        return processorRunsEightWide() ? &eightWideKernels : nullptr;
#else
        return nullptr;
#endif
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

Path widestPath() {
    // Computed on first use. The list is never empty, since the plain path is always built, and
    // its last entry is the widest.
    static const Path widest = runnablePaths().back();
    return widest;
}

constexpr int notForced = -1;
// Read on every kernel call. Relaxed order is used because only the stored value itself is shared.
std::atomic<int> forcedPath{notForced};

const Kernels& activeKernels() {
    // Never null: forcePath stores only paths kernelsOf accepts, and widestPath comes from
    // runnablePaths.
    return *kernelsOf(activePath());
}

} // namespace

std::vector<Path> runnablePaths() {
    std::vector<Path> paths;
    // Paths are tried narrowest first, so the list runs from plain to the widest runnable path.
    for (const Path path : {Path::plain, Path::fourWide, Path::eightWide}) {
        if (kernelsOf(path) != nullptr) {
            paths.push_back(path);
        }
    }
    return paths;
}

void forcePath(std::optional<Path> path) {
    if (!path) {
        forcedPath.store(notForced, std::memory_order_relaxed);
    } else if (kernelsOf(*path) != nullptr) {
        forcedPath.store(static_cast<int>(*path), std::memory_order_relaxed);
    }
}

Path activePath() {
    const int forced = forcedPath.load(std::memory_order_relaxed);
    // Unforced, this is the widest path: eightWide on a processor with AVX2 and FMA when the build
    // has it, otherwise fourWide or plain.
    return forced == notForced ? widestPath() : static_cast<Path>(forced);
}

void blendFull(const DiscRow& row, int from, int to) {
    // The table is looked up on every call, so a forcePath takes effect on the next one.
    activeKernels().blendFull(row, from, to);
}

void blendRim(const DiscRow& row, int from, int to) {
    activeKernels().blendRim(row, from, to);
}

void interpolate(const float* top, const float* bottom, float* out, int count, float weight) {
    activeKernels().interpolate(top, bottom, out, count, weight);
}

void scaleRow(const std::array<const float*, 4>& alphaRedGreenBlue, int width, const ScaleSteps& steps,
              quint32* out, int columns) {
    activeKernels().scaleRow(alphaRedGreenBlue, width, steps, out, columns);
}

} // namespace vorlix::PixelKernels
