#include "audio/units/WetDryMix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using vorlix::audio::WetDryMix;

namespace {

constexpr double kMixRate = 44100.0;
const int kRampFrames = static_cast<int>(std::lround(WetDryMix::kRampSeconds * kMixRate));

// Blends a dry signal of 1 with a wet one of 0 (left) and 3 (right) for `frames` frames.
std::array<std::vector<float>, 2> blendFrames(WetDryMix& mix, int frames) {
    std::array<std::vector<float>, 2> out{std::vector<float>(static_cast<std::size_t>(frames), 1.0f),
                                          std::vector<float>(static_cast<std::size_t>(frames), 1.0f)};
    const std::vector<float> silent(static_cast<std::size_t>(frames), 0.0f);
    const std::vector<float> loud(static_cast<std::size_t>(frames), 3.0f);
    std::array<float*, 2> channels{out[0].data(), out[1].data()};
    std::array<const float*, 2> wet{silent.data(), loud.data()};
    mix.update();
    mix.blend(channels.data(), wet.data(), 2, frames);
    return out;
}

// Settled, the ends are exact: all dry is the input itself, all wet the wet signal itself.
TEST(WetDryMixTest, SettledBlendsAreExactAtTheEndsAndLinearBetween) {
    for (const float percent : {0.0f, 25.0f, 100.0f}) {
        SCOPED_TRACE(percent);
        WetDryMix mix(percent);
        mix.prepare(kMixRate);
        mix.snap();
        EXPECT_EQ(mix.isDry(), percent == 0.0f);
        const auto out = blendFrames(mix, 64);
        const float share = percent / 100.0f;
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_EQ(out[0][i], 1.0f - share);
            ASSERT_EQ(out[1][i], (1.0f - share) + 3.0f * share);
        }
    }
}

// A jump glides over the ramp's length, along the same steps on every channel and across
// blocks, and lands exactly on the new setting.
TEST(WetDryMixTest, AJumpGlidesAlikeOnEveryChannelAndLands) {
    WetDryMix mix(0.0f);
    mix.prepare(kMixRate);
    mix.snap();
    mix.setPercent(100.0f);
    EXPECT_TRUE(mix.isDry()) << "the render thread has not taken the setting yet";
    mix.update();
    EXPECT_FALSE(mix.isDry());
    std::vector<float> left;
    std::vector<float> right;
    for (int block = 0; block < 8; ++block) {
        const auto out = blendFrames(mix, 160);
        left.insert(left.end(), out[0].begin(), out[0].end());
        right.insert(right.end(), out[1].begin(), out[1].end());
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Left goes 1 → 0 and right 1 → 3 by the same share of the way.
        ASSERT_NEAR(1.0f - left[i], (right[i] - 1.0f) / 2.0f, 1e-5f) << i;
        if (i > 0) {
            ASSERT_LE(left[i], left[i - 1]) << i;
            ASSERT_LT(left[i - 1] - left[i], 2.0f / static_cast<float>(kRampFrames)) << i;
        }
    }
    EXPECT_GT(left[static_cast<std::size_t>(kRampFrames) - 2], 0.0f);
    EXPECT_EQ(left[static_cast<std::size_t>(kRampFrames) - 1], 0.0f);
    EXPECT_EQ(right.back(), 3.0f);
}

} // namespace
