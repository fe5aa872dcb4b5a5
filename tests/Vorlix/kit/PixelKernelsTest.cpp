#include "Vorlix/kit/PixelKernels.h"

#include <QRgb>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace vorlix {
namespace {

using PixelKernels::Path;

const char* nameOf(Path path) {
    switch (path) {
    case Path::plain:
        return "plain";
    case Path::fourWide:
        return "four wide";
    case Path::eightWide:
        return "eight wide";
    }
    return "?";
}

// Every test leaves the dispatcher to pick the widest version again.
class PixelKernelsTest : public ::testing::Test {
  protected:
    void TearDown() override { PixelKernels::forcePath(std::nullopt); }

    // The versions held against the plain one.
    static std::vector<Path> fastPaths() {
        std::vector<Path> paths = PixelKernels::runnablePaths();
        paths.erase(std::remove(paths.begin(), paths.end(), Path::plain), paths.end());
        return paths;
    }

    template <typename Work> static void onPath(Path path, Work&& work) {
        PixelKernels::forcePath(path);
        ASSERT_EQ(PixelKernels::activePath(), path);
        work();
        PixelKernels::forcePath(std::nullopt);
    }

    std::mt19937 random_{27};
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
};

// The wide versions are built and chosen wherever the processor has the registers, so
// that this program runs each of them below rather than the plain one alone.
TEST_F(PixelKernelsTest, EveryVersionTheProcessorRunsIsBuiltAndTheWidestIsChosen) {
    const std::vector<Path> paths = PixelKernels::runnablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), Path::plain);
    EXPECT_EQ(PixelKernels::activePath(), paths.back());
#if defined(__x86_64__)
    EXPECT_NE(std::find(paths.begin(), paths.end(), Path::fourWide), paths.end());
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_EQ(paths.back(), Path::eightWide);
    }
#endif
    for (const Path path : paths) {
        PixelKernels::forcePath(path);
        EXPECT_EQ(PixelKernels::activePath(), path) << nameOf(path);
    }
    PixelKernels::forcePath(std::nullopt);
    EXPECT_EQ(PixelKernels::activePath(), paths.back());
}

// Rows of discs as the canvas lays them: a rim, a full middle and a rim, over planes that
// already hold other discs, with centres between pixels, discs cut by either end of the
// row, and spans of every length from every start, so each wide loop leaves every
// remainder to the narrower ones.
TEST_F(PixelKernelsTest, DiscRowsMatchThePlainVersion) {
    struct Disc {
        float centreX;
        float dy;
        float radius;
        float deviation;
    };
    const Disc discs[] = {
        {17.37f, 0.5f, 9.0f, 2.5f},   // between pixels, full middle and rims
        {-3.2f, 4.25f, 12.0f, 3.0f},  // centre left of the row: cut by its start
        {41.6f, -2.75f, 10.0f, 1.5f}, // centre right of the row: cut by its end
        {20.0f, 11.9f, 12.0f, 2.0f},  // a row near the disc's top: only rim
        {8.5f, 0.0f, 2.0f, 3.75f},    // all blur, no full middle
    };
    constexpr int width = 40;
    for (const Path path : fastPaths()) {
        for (int from = 0; from <= 8; ++from) {
            for (int length = 0; from + length <= width && length <= 24; ++length) {
                SCOPED_TRACE(testing::Message()
                             << nameOf(path) << ", columns " << from << " to " << from + length);
                // Planes that hold earlier discs: premultiplied values, colour at most alpha.
                std::array<std::vector<float>, 4> start;
                start[3].resize(width);
                for (float& alpha : start[3]) {
                    alpha = uniform(0.0f, 1.0f);
                }
                for (std::size_t plane = 0; plane < 3; ++plane) {
                    start[plane].resize(width);
                    for (int x = 0; x < width; ++x) {
                        start[plane][static_cast<std::size_t>(x)] =
                            start[3][static_cast<std::size_t>(x)] * uniform(0.0f, 1.0f);
                    }
                }
                const auto lay = [&](std::array<std::vector<float>, 4>& planes) {
                    for (const Disc& disc : discs) {
                        const float opacity = 0.7f;
                        PixelKernels::DiscRow row;
                        row.planes = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
                        row.colour = {0.9f * opacity, 0.4f * opacity, 0.1f * opacity, opacity};
                        row.centreX = disc.centreX;
                        row.dySquared = disc.dy * disc.dy;
                        row.radius = disc.radius;
                        row.perDeviation = 1.0f / disc.deviation;
                        const int middle = from + length / 3;
                        const int end = from + 2 * length / 3;
                        PixelKernels::blendRim(row, from, middle);
                        PixelKernels::blendFull(row, middle, end);
                        PixelKernels::blendRim(row, end, from + length);
                    }
                };
                std::array<std::vector<float>, 4> expected = start;
                onPath(Path::plain, [&] { lay(expected); });
                std::array<std::vector<float>, 4> actual = start;
                onPath(path, [&] { lay(actual); });
                for (std::size_t plane = 0; plane < 4; ++plane) {
                    for (int x = 0; x < width; ++x) {
                        const auto at = static_cast<std::size_t>(x);
                        if (x < from || x >= from + length) {
                            ASSERT_EQ(actual[plane][at], start[plane][at]) << "untouched column " << x;
                        } else {
                            ASSERT_NEAR(actual[plane][at], expected[plane][at], 2e-6f)
                                << "plane " << plane << ", column " << x;
                        }
                    }
                }
            }
        }
    }
}

// Rows between two canvas rows, over counts that leave every remainder.
TEST_F(PixelKernelsTest, InterpolatedRowsMatchThePlainVersion) {
    std::vector<float> top(37);
    std::vector<float> bottom(37);
    for (std::size_t i = 0; i < top.size(); ++i) {
        top[i] = uniform(0.0f, 1.0f);
        bottom[i] = uniform(0.0f, 1.0f);
    }
    for (const Path path : fastPaths()) {
        for (int count = 0; count <= 37; ++count) {
            for (const float weight : {0.0f, 0.125f, 0.625f, 1.0f}) {
                SCOPED_TRACE(testing::Message()
                             << nameOf(path) << ", " << count << " values, weight " << weight);
                std::vector<float> expected(38, -1.0f);
                onPath(Path::plain, [&] {
                    PixelKernels::interpolate(top.data(), bottom.data(), expected.data(), count, weight);
                });
                std::vector<float> actual(38, -1.0f);
                onPath(path, [&] {
                    PixelKernels::interpolate(top.data(), bottom.data(), actual.data(), count, weight);
                });
                for (std::size_t i = 0; i < actual.size(); ++i) {
                    ASSERT_NEAR(actual[i], expected[i], 1e-6f) << "at " << i;
                }
            }
        }
    }
}

// Rows scaled up by the canvas's factor of four and by others, at widths that leave the
// wide loops every remainder, into rows cut short anywhere, from colours above their
// alpha too (which the pixels clamp): the same pixels within a step of rounding, and
// nothing written past the row's end.
TEST_F(PixelKernelsTest, ScaledRowsMatchThePlainVersion) {
    constexpr quint32 unwritten = 0xdeadbeef;
    for (const Path path : fastPaths()) {
        for (const int factor : {4, 3, 2, 1}) {
            std::vector<int> offsets(static_cast<std::size_t>(factor));
            std::vector<float> weights(static_cast<std::size_t>(factor));
            for (int phase = 0; phase < factor; ++phase) {
                const double position = (phase + 0.5) / factor - 0.5;
                offsets[static_cast<std::size_t>(phase)] = static_cast<int>(std::floor(position));
                weights[static_cast<std::size_t>(phase)] =
                    static_cast<float>(position - std::floor(position));
            }
            const PixelKernels::ScaleSteps steps{offsets.data(), weights.data(), factor};
            for (const int width : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 33, 40}) {
                // One value more at each end, as the canvas repeats its edges.
                std::array<std::vector<float>, 4> planes;
                for (std::vector<float>& plane : planes) {
                    plane.resize(static_cast<std::size_t>(width) + 2);
                }
                for (std::size_t i = 0; i < planes[0].size(); ++i) {
                    const float alpha = uniform(0.0f, 1.0f);
                    planes[0][i] = alpha;
                    for (std::size_t colour = 1; colour < 4; ++colour) {
                        planes[colour][i] = alpha * uniform(0.0f, 1.02f);
                    }
                }
                const std::array<const float*, 4> lines{planes[0].data() + 1, planes[1].data() + 1,
                                                        planes[2].data() + 1, planes[3].data() + 1};
                for (const int columns : {width * factor, width * factor - 1, width * factor - 5, 16, 7}) {
                    if (columns < 0 || columns > width * factor) {
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << nameOf(path) << ", by " << factor << ", width "
                                                    << width << ", " << columns << " columns");
                    std::vector<quint32> expected(static_cast<std::size_t>(width * factor) + 8, unwritten);
                    onPath(Path::plain,
                           [&] { PixelKernels::scaleRow(lines, width, steps, expected.data(), columns); });
                    std::vector<quint32> actual(expected.size(), unwritten);
                    onPath(path,
                           [&] { PixelKernels::scaleRow(lines, width, steps, actual.data(), columns); });
                    for (std::size_t column = 0; column < actual.size(); ++column) {
                        if (static_cast<int>(column) >= columns) {
                            ASSERT_EQ(actual[column], unwritten) << "past the end at " << column;
                            continue;
                        }
                        for (const int shift : {24, 16, 8, 0}) {
                            const int got = static_cast<int>((actual[column] >> shift) & 0xff);
                            const int want = static_cast<int>((expected[column] >> shift) & 0xff);
                            ASSERT_LE(std::abs(got - want), 1) << "at " << column << ", bits from " << shift;
                        }
                        ASSERT_LE(qRed(actual[column]), qAlpha(actual[column])) << "at " << column;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace vorlix
