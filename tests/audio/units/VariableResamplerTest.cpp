#include "audio/units/VariableResampler.h"

#include "audio/support/TestPullSources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vorlix::audio {
namespace {

constexpr double kResamplerRate = 44100.0;

// Left carries the frame's number and right its negative, exactly (floats hold integers up to 2^24), so an
// output frame that is an input frame names itself.
class CountingSource : public PullSource {
  public:
    void pull(float* const* destination, int frames) noexcept override {
        largestPull = std::max(largestPull, frames);
        for (int i = 0; i < frames; ++i) {
            destination[0][i] = static_cast<float>(framesPulled);
            destination[1][i] = -static_cast<float>(framesPulled);
            ++framesPulled;
        }
    }

    long long framesPulled = 0;
    int largestPull = 0;
};

using test::NoiseSource;
using test::ToneSource;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders `frames` frames in blocks of `block`, calling `beforeBlock(frame)` ahead of each block.
template <typename BeforeBlock>
Stereo render(VariableResampler& resampler, PullSource& source, int frames, int block,
              BeforeBlock beforeBlock) {
    Stereo output{std::vector<float>(static_cast<std::size_t>(frames)),
                  std::vector<float>(static_cast<std::size_t>(frames))};
    for (int done = 0; done < frames; done += block) {
        beforeBlock(done);
        float* channels[] = {output.left.data() + done, output.right.data() + done};
        resampler.process(source, channels, std::min(block, frames - done));
    }
    return output;
}

Stereo render(VariableResampler& resampler, PullSource& source, int frames, int block = 512) {
    return render(resampler, source, frames, block, [](int) {});
}

struct ToneFit {
    double amplitude;
    // RMS of what the sinusoid does not explain.
    double residual;
};

// Least-squares fit of a sinusoid of the given frequency (any phase) to the samples.
ToneFit fitTone(const float* samples, std::size_t count, double frequency) {
    const double omega = 2.0 * std::numbers::pi * frequency / kResamplerRate;
    double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s = std::sin(omega * static_cast<double>(i));
        const double c = std::cos(omega * static_cast<double>(i));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += samples[i] * s;
        xc += samples[i] * c;
    }
    const double determinant = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / determinant;
    const double b = (xc * ss - xs * sc) / determinant;
    double squares = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double error = samples[i] - a * std::sin(omega * static_cast<double>(i)) -
                             b * std::cos(omega * static_cast<double>(i));
        squares += error * error;
    }
    return {std::hypot(a, b), std::sqrt(squares / static_cast<double>(count))};
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The kernel starts from silence after a reset; measurements skip that onset.
constexpr std::size_t kOnset = 256;
constexpr std::size_t kWindow = 8192;
constexpr float kAmplitude = 0.5f;
constexpr double kToneRms = kAmplitude / std::numbers::sqrt2;

// A resampler prepared for kResamplerRate that reads at `ratio` from the start.
VariableResampler preparedAt(double ratio) {
    VariableResampler resampler;
    resampler.prepare(kResamplerRate);
    resampler.reset(ratio);
    return resampler;
}

struct ToneCase {
    const char* name;
    double ratio;
    double inputHz;
};

class VariableResamplerToneTest : public ::testing::TestWithParam<ToneCase> {};

// A held ratio moves a sine to ratio times its frequency at its own level, and adds nothing else: no
// images when reading slower, no interpolation error beyond the noise floor of the table.
TEST_P(VariableResamplerToneTest, SineLandsAtRatioTimesItsFrequencyAtItsLevel) {
    const ToneCase& setting = GetParam();
    VariableResampler resampler = preparedAt(setting.ratio);
    ToneSource source(setting.inputHz, kAmplitude);
    const Stereo output = render(resampler, source, static_cast<int>(kOnset + kWindow));

    const double outputHz = setting.inputHz * setting.ratio;
    const ToneFit fit = fitTone(output.left.data() + kOnset, kWindow, outputHz);
    EXPECT_NEAR(decibels(fit.amplitude / kAmplitude), 0.0, 0.02) << outputHz << " Hz";
    EXPECT_LT(decibels(fit.residual / kToneRms), -70.0) << outputHz << " Hz";
    EXPECT_EQ(output.left, output.right);
    EXPECT_LE(source.largestPull, kMaxRenderFrames);
}

INSTANTIATE_TEST_SUITE_P(Ratios, VariableResamplerToneTest,
                         ::testing::Values(ToneCase{"TwoOctavesDown", 0.25, 4000.0},
                                           ToneCase{"OctaveDown", 0.5, 1000.0},
                                           ToneCase{"MinorThirdDown", std::exp2(-0.25), 3000.0},
                                           ToneCase{"NearlyOne", 1.0001, 9000.0},
                                           ToneCase{"MinorThirdUp", std::exp2(0.25), 5000.0},
                                           ToneCase{"OctaveUp", 2.0, 7000.0},
                                           ToneCase{"TwoOctavesUpNearTheTopOfTheBand", 4.0, 3900.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SweepCase {
    const char* name;
    double ratio;
    double fromHz;
    double toHz;
};

class VariableResamplerAliasTest : public ::testing::TestWithParam<SweepCase> {};

// Reading faster moves these sweeps above the output's Nyquist frequency, so everything left in the
// output is aliasing: it must stay 60 dB below the input across the whole band.
TEST_P(VariableResamplerAliasTest, SweepPushedPastNyquistLeavesNothingBehind) {
    const SweepCase& setting = GetParam();
    ASSERT_GT(setting.fromHz * setting.ratio, kResamplerRate / 2.0);
    VariableResampler resampler = preparedAt(setting.ratio);
    constexpr double kSweepSeconds = 1.0;
    ToneSource source(setting.fromHz, setting.toHz, kSweepSeconds, kAmplitude);
    const auto frames = static_cast<int>(kSweepSeconds * kResamplerRate / setting.ratio);
    const Stereo output = render(resampler, source, frames);

    const double aliasRms = test::rms(output.left.data() + kOnset, output.left.size() - kOnset);
    EXPECT_LT(decibels(aliasRms / kToneRms), -60.0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, VariableResamplerAliasTest,
                         ::testing::Values(SweepCase{"SemitoneUp", std::exp2(1.0 / 12.0), 21000.0, 22040.0},
                                           SweepCase{"FifthUp", 1.5, 15000.0, 22040.0},
                                           SweepCase{"TwoOctavesUp", 4.0, 5600.0, 22040.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading slower, a tone near Nyquist keeps its mirror image (at the sample rate minus its frequency,
// moved down by the ratio into the band) 60 dB below it.
TEST(VariableResamplerTest, ReadingSlowerLeavesNoImageOfATopNote) {
    for (const double ratio : {0.5, 0.25}) {
        VariableResampler resampler = preparedAt(ratio);
        constexpr double kInputHz = 19000.0;
        ToneSource source(kInputHz, kAmplitude);
        const Stereo output = render(resampler, source, static_cast<int>(kOnset + kWindow));

        const ToneFit fit = fitTone(output.left.data() + kOnset, kWindow, kInputHz * ratio);
        const double imageHz = (kResamplerRate - kInputHz) * ratio;
        const double image = test::toneAmplitude(output.left.data() + kOnset, kWindow, imageHz);
        EXPECT_LT(decibels(image / kAmplitude), -60.0) << ratio;
        EXPECT_LT(decibels(fit.residual / kToneRms), -60.0) << ratio;
    }
}

// Ratio changes, one reversing a glide half way, on a steady sine. A jump in position or in speed shows
// in the third difference, which a gliding sine keeps below its amplitude times its angular step cubed;
// the level holds throughout, and each glide has arrived within its length.
TEST(VariableResamplerTest, RatioChangesGlideWithoutClicks) {
    VariableResampler resampler = preparedAt(1.0);
    constexpr double kInputHz = 1000.0;
    constexpr int kBlock = 256;
    ToneSource source(kInputHz, kAmplitude);
    struct Change {
        int frame;
        double ratio;
    };
    constexpr Change kChanges[] = {
        {20 * kBlock, 2.0}, {21 * kBlock, 0.5}, {60 * kBlock, 1.7}, {100 * kBlock, 1.0}};
    constexpr int kFrames = 140 * kBlock;
    const Stereo output = render(resampler, source, kFrames, kBlock, [&](int frame) {
        for (const Change& change : kChanges) {
            if (change.frame == frame) {
                resampler.setRatio(change.ratio);
            }
        }
    });

    const double fastestStep = 2.0 * std::numbers::pi * kInputHz * 2.0 / kResamplerRate;
    const std::vector<float>& y = output.left;
    float largestThirdDifference = 0.0f;
    for (std::size_t n = kOnset; n + 3 < y.size(); ++n) {
        largestThirdDifference =
            std::max(largestThirdDifference, std::fabs(y[n + 3] - 3.0f * y[n + 2] + 3.0f * y[n + 1] - y[n]));
    }
    EXPECT_LT(largestThirdDifference, 1.5 * kAmplitude * std::pow(fastestStep, 3.0));

    // Windows of over ten cycles of the slowest tone, so partial cycles barely move the level.
    constexpr std::size_t kLevelWindow = 1024;
    for (std::size_t at = kOnset; at + kLevelWindow <= y.size(); at += kLevelWindow) {
        const double level = test::rms(y.data() + at, kLevelWindow);
        ASSERT_NEAR(level / kToneRms, 1.0, 0.03) << "frame " << at;
    }

    // Back at 1, landing on whole frames takes one more glide's length at a speed a little above 1.
    const auto glideFrames =
        static_cast<std::size_t>(std::ceil(VariableResampler::kGlideSeconds * kResamplerRate));
    for (const Change& change : kChanges) {
        if (change.frame == 20 * kBlock) {
            continue; // reversed before it arrived
        }
        const std::size_t landing = change.ratio == 1.0 ? glideFrames : 0;
        const std::size_t settled = static_cast<std::size_t>(change.frame) + glideFrames + landing + 1;
        const ToneFit fit = fitTone(y.data() + settled, 2048, kInputHz * change.ratio);
        EXPECT_LT(decibels(fit.residual / kToneRms), -60.0) << "ratio " << change.ratio;
    }
}

// Back at ratio 1 the read position is nudged onto whole frames, after which every output frame is an
// input frame again, in order, and nothing is read ahead any more.
TEST(VariableResamplerTest, ReturnsToPassingTheInputThroughAfterGlidingBackToOne) {
    VariableResampler resampler = preparedAt(1.0);
    ASSERT_TRUE(resampler.isTransparent());
    CountingSource source;
    const Stereo start = render(resampler, source, 1000, 100);
    for (std::size_t i = 0; i < start.left.size(); ++i) {
        ASSERT_EQ(start.left[i], static_cast<float>(i)) << i;
    }
    EXPECT_EQ(source.framesPulled, 1000);

    // An odd ratio for an odd stretch, so the glide back ends between frames.
    resampler.setRatio(1.37);
    render(resampler, source, 5003, 100);
    EXPECT_FALSE(resampler.isTransparent());
    resampler.setRatio(1.0);
    const auto limit = static_cast<int>(2.0 * VariableResampler::kGlideSeconds * kResamplerRate) + 100;
    int frames = 0;
    while (!resampler.isTransparent() && frames < limit) {
        render(resampler, source, 100, 100);
        frames += 100;
    }
    ASSERT_TRUE(resampler.isTransparent()) << "after " << frames << " frames";

    const Stereo after = render(resampler, source, 3000, 100);
    ASSERT_EQ(after.left[0], std::round(after.left[0]));
    for (std::size_t i = 1; i < after.left.size(); ++i) {
        ASSERT_EQ(after.left[i], after.left[i - 1] + 1.0f) << i;
        ASSERT_EQ(after.right[i], -after.left[i]) << i;
    }
    EXPECT_EQ(source.framesPulled, static_cast<long long>(after.left.back()) + 1);
}

// Over a long run the input pulled is what the read position passed plus the kernel's reach ahead of it.
TEST(VariableResamplerTest, PullsOnlyWhatTheKernelReaches) {
    for (const double ratio : {0.25, 0.5, 2.0, 4.0}) {
        VariableResampler resampler = preparedAt(ratio);
        CountingSource source;
        constexpr int kFrames = 40000;
        render(resampler, source, kFrames, 441);
        const double read = ratio * kFrames;
        const double reach = VariableResampler::kHalfTaps * std::max(1.0, ratio);
        EXPECT_GE(static_cast<double>(source.framesPulled), read) << ratio;
        EXPECT_LE(static_cast<double>(source.framesPulled), read + reach + 2.0) << ratio;
        EXPECT_LE(source.largestPull, kMaxRenderFrames) << ratio;
    }
}

// How the output is cut into blocks changes nothing, through glides and the history moving back.
TEST(VariableResamplerTest, BlockSizeDoesNotChangeTheOutput) {
    constexpr int kFrames = 24576;
    constexpr int kChangeAt = 8192;
    for (const double ratio : {0.25, std::exp2(0.25), 4.0}) {
        std::vector<Stereo> outputs;
        for (const int block : {1, 64, 4096}) {
            VariableResampler resampler = preparedAt(ratio);
            NoiseSource source;
            outputs.push_back(render(resampler, source, kFrames, block, [&](int frame) {
                if (frame == kChangeAt) {
                    resampler.setRatio(1.0 / ratio);
                }
            }));
        }
        for (std::size_t i = 1; i < outputs.size(); ++i) {
            EXPECT_EQ(outputs[i].left, outputs[0].left) << ratio << " block " << i;
            EXPECT_EQ(outputs[i].right, outputs[0].right) << ratio << " block " << i;
        }
        EXPECT_TRUE(test::allFinite(outputs[0].left.data(), outputs[0].left.size()));
    }
}

TEST(VariableResamplerTest, RatioIsClampedAndNaNIgnored) {
    VariableResampler resampler;
    resampler.prepare(kResamplerRate);
    NoiseSource source;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        double expected;
    };
    for (const Case& c :
         {Case{1.5, 1.5}, Case{nan, 1.5}, Case{10.0, VariableResampler::kMaxRatio},
          Case{0.0, VariableResampler::kMinRatio}, Case{-2.0, VariableResampler::kMinRatio}}) {
        resampler.setRatio(c.value);
        render(resampler, source, 2048);
        EXPECT_EQ(resampler.ratio(), c.expected) << c.value;
    }
    resampler.reset(nan);
    EXPECT_EQ(resampler.ratio(), 1.0);
    EXPECT_TRUE(resampler.isTransparent());
}

} // namespace
} // namespace vorlix::audio
