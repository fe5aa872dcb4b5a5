#pragma once

#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

namespace vorlix {

// The hand-tuned inner loops of the kit's pictures drawn without a painter, in one place.
// Each has a plain version, the reference, and where the processor has them versions on
// four-wide (SSE2) and eight-wide (AVX2 with FMA) registers. Callers go through these
// functions, which run the widest version the processor has; a test may force any
// compiled one, to hold it against the plain one.
namespace PixelKernels {

enum class Path { plain, fourWide, eightWide };

// The versions built into this program that this processor runs, the plain one first.
std::vector<Path> runnablePaths();
// Runs every later call on `path` (a test's switch); nullopt goes back to the widest.
// A path the processor cannot run is ignored.
void forcePath(std::optional<Path> path);
Path activePath();

// A blurred disc reaches this many deviations beyond its edge, and is taken as full this
// many inside it.
inline constexpr double reachDeviations = 2.5;

// One row of a blurred disc over four float planes of premultiplied colour. Columns are
// the planes' indices; a pixel's centre lies half a column after its index.
struct DiscRow {
    std::array<float*, 4> planes;  // red, green, blue, alpha
    std::array<float, 4> colour{}; // premultiplied
    float centreX = 0;
    float dySquared = 0; // the row's centre's distance from the disc's, squared
    float radius = 0;
    float perDeviation = 0; // one over the blur's deviation
};

// plane = colour + plane × (1 − alpha) over columns [from, to): the disc's full middle.
void blendFull(const DiscRow& row, int from, int to);
// The same with the colour taken by the blurred disc's share at each column's distance
// from the centre (nothing beyond its reach): the disc's soft rim.
void blendRim(const DiscRow& row, int from, int to);

// out = top + (bottom − top) × weight, for `count` values.
void interpolate(const float* top, const float* bottom, float* out, int count, float weight);

// How a row `factor` times wider is sampled from its source: output column
// `factor` × i + k lies `weights[k]` of the way from source column i + offsets[k] to the
// next one (the painter's smooth scaling).
struct ScaleSteps {
    const int* offsets;
    const float* weights;
    int factor;
};

// Writes `columns` premultiplied ARGB32 pixels of one row scaled up by `steps` from
// `width` columns of premultiplied alpha, red, green and blue planes. Each plane must
// be readable one value before its first column and one after its last.
void scaleRow(const std::array<const float*, 4>& alphaRedGreenBlue, int width, const ScaleSteps& steps,
              quint32* out, int columns);

// `pixel`'s four 8-bit channels times `share` / 255, two at a time in one word, rounded as
// the painter rounds them.
inline quint32 multiplyChannels(quint32 pixel, quint32 share) {
    quint32 redBlue = (pixel & 0xff00ffu) * share;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    quint32 alphaGreen = ((pixel >> 8) & 0xff00ffu) * share;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return alphaGreen | redBlue;
}

} // namespace PixelKernels

} // namespace vorlix
