/*
 * Tests DelayUnit at 44100 Hz with impulses, tones and noise. The cases cover parameter clamping,
 * where the first echo lands, how echoes decay under positive and negative feedback, the wet/dry
 * blend, the low-pass in the echo path, stability at full feedback, reset, and changes without
 * clicks. Most tests build the unit through makeDelay and run a buffer through processInBlocks in
 * place. They then read samples, echo sums or tone amplitudes back from that buffer.
 */
#include "audio/units/DelayUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

using vorlix::audio::AudioBuffer;
using vorlix::audio::DelayUnit;
using vorlix::audio::FrameCount;
using namespace vorlix::test;

namespace {

constexpr double kDelayRate = 44100.0;
constexpr float kDelayNaN = std::numeric_limits<float>::quiet_NaN();

// The unit is prepared at kDelayRate before its parameters are set. Mix defaults to 100, fully
// wet, so the output holds only echoes and none of the dry input.
std::unique_ptr<DelayUnit> makeDelay(double seconds, float feedback, float mix = 100.0f) {
    auto unit = std::make_unique<DelayUnit>();
    unit->prepare(kDelayRate, 512);
    unit->setDelayTime(seconds);
    unit->setFeedback(feedback);
    unit->setWetDryMix(mix);
    return unit;
}

// Every channel gets a single 1.0 at frame `at`, so `at` must be below `frames`.
AudioBuffer impulse(FrameCount frames, FrameCount at, int channels = 2) {
    AudioBuffer buffer(channels, frames);
    for (int c = 0; c < channels; ++c) {
        buffer.channel(c)[at] = 1.0f;
    }
    return buffer;
}

// Sum of the samples of one echo: the low-pass has unity gain at DC, so this is the
// echo's amplitude however much the filter spreads it.
double echoSum(const AudioBuffer& buffer, FrameCount at) {
    const float* samples = buffer.channel(0);
    // Sums the 202 samples from at − 2 up to at + 199, so `at` must be at least 2 and at + 200 no
    // more than the frame count. The callers keep within this; for example, 4 × 4410 + 200 is
    // below 5 × 4410.
    return std::accumulate(samples + at - 2, samples + at + 200, 0.0);
}

TEST(DelayUnitTest, SettersClampAndIgnoreNonFiniteValues) {
    DelayUnit unit;
    // The defaults are a 1 s delay, 50 % feedback, a 15 kHz cut-off and a fully wet mix.
    EXPECT_DOUBLE_EQ(unit.delayTime(), 1.0);
    EXPECT_FLOAT_EQ(unit.feedback(), 50.0f);
    EXPECT_FLOAT_EQ(unit.lowPassCutoff(), 15000.0f);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 100.0f);

    unit.setDelayTime(0.25);
    // NaN and infinity are ignored, which leaves the last finite value in place. Finite values
    // outside the range are clamped: the delay to [0, 2] s and the feedback to [-100, 100] %.
    unit.setDelayTime(std::numeric_limits<double>::quiet_NaN());
    unit.setDelayTime(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(unit.delayTime(), 0.25);
    unit.setDelayTime(-1.0);
    EXPECT_DOUBLE_EQ(unit.delayTime(), 0.0);
    unit.setDelayTime(10.0);
    EXPECT_DOUBLE_EQ(unit.delayTime(), 2.0);

    unit.setFeedback(-30.0f);
    unit.setFeedback(kDelayNaN);
    EXPECT_FLOAT_EQ(unit.feedback(), -30.0f);
    unit.setFeedback(1000.0f);
    EXPECT_FLOAT_EQ(unit.feedback(), 100.0f);
    unit.setFeedback(-1000.0f);
    EXPECT_FLOAT_EQ(unit.feedback(), -100.0f);

    unit.setLowPassCutoff(kDelayNaN);
    EXPECT_FLOAT_EQ(unit.lowPassCutoff(), 15000.0f);
    // The cut-off clamps to [10 Hz, half the sample rate], which is 22050 Hz before any prepare.
    unit.setLowPassCutoff(0.0f);
    EXPECT_FLOAT_EQ(unit.lowPassCutoff(), 10.0f);
    unit.setLowPassCutoff(1e9f);
    EXPECT_FLOAT_EQ(unit.lowPassCutoff(), 22050.0f);

    unit.setWetDryMix(kDelayNaN);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 100.0f);
    unit.setWetDryMix(-5.0f);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 0.0f);
    unit.setWetDryMix(150.0f);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 100.0f);

    // A lower sample rate lowers the cut-off limit, and the stored value follows.
    unit.prepare(32000.0, 512);
    // The value 1e9 was stored as 22050; at 32000 Hz the limit becomes 16000.
    EXPECT_FLOAT_EQ(unit.lowPassCutoff(), 16000.0f);
}

struct EchoTimeCase {
    double seconds;
    int channels;
};

class DelayEchoTimeTest : public ::testing::TestWithParam<EchoTimeCase> {};

TEST_P(DelayEchoTimeTest, FirstEchoLandsOnTheSample) {
    const EchoTimeCase& c = GetParam();
    auto unit = makeDelay(c.seconds, 0.0f);
    const FrameCount impulseAt = 100;
    // The expected delay in whole frames, rounded: 0.3 s gives 13230, 0.01 s gives 441 and 2.0 s,
    // the maximum, gives 88200.
    const auto delay = static_cast<FrameCount>(std::llround(c.seconds * kDelayRate));
    // The buffer leaves 1000 frames after the echo. With zero feedback and a fully wet output the
    // impulse itself is silent, so the first sample above 0.1 has to be the echo.
    AudioBuffer buffer = impulse(impulseAt + delay + 1000, impulseAt, c.channels);
    processInBlocks(*unit, buffer);
    for (int channel = 0; channel < c.channels; ++channel) {
        EXPECT_EQ(firstAbove(buffer.channel(channel), static_cast<std::size_t>(buffer.frameCount()), 0.1f),
                  impulseAt + delay)
            << "channel " << channel;
    }
}

// The last case sends a mono buffer through the same path.
INSTANTIATE_TEST_SUITE_P(Times, DelayEchoTimeTest,
                         ::testing::Values(EchoTimeCase{0.3, 2}, EchoTimeCase{1.25, 2}, EchoTimeCase{1.0, 2},
                                           EchoTimeCase{0.01, 2}, EchoTimeCase{2.0, 2},
                                           EchoTimeCase{0.3, 1}));

TEST(DelayUnitTest, EchoesDecayByTheFeedbackFactorAndNegativeFeedbackFlipsTheSign) {
    // 4410 frames is 0.1 s at 44100 Hz, the delay set below.
    const FrameCount delay = 4410;
    for (const float feedback : {50.0f, 25.0f, 90.0f, -50.0f, -100.0f}) {
        auto unit = makeDelay(0.1, feedback);
        AudioBuffer buffer = impulse(5 * delay, 0);
        processInBlocks(*unit, buffer);
        // The first echo sums to 1 for every feedback value, so feedback scales only the repeats.
        EXPECT_NEAR(echoSum(buffer, delay), 1.0, 1e-3) << feedback;
        for (FrameCount echo = 1; echo < 4; ++echo) {
            // Each of the echoes at 2, 3 and 4 delays is compared with the one before it. For -50
            // the ratio is -0.5, so each repeat halves and flips sign.
            const double ratio = echoSum(buffer, (echo + 1) * delay) / echoSum(buffer, echo * delay);
            // The loop runs just below unity gain so that 100 % stays stable.
            EXPECT_NEAR(ratio, feedback / 100.0, 0.01) << feedback << " echo " << echo;
        }
    }
}

TEST(DelayUnitTest, WetDryMixBlendsDrySignalAndEcho) {
    for (const float mix : {0.0f, 25.0f, 50.0f, 100.0f}) {
        auto unit = makeDelay(0.05, 0.0f, mix);
        const FrameCount delay = 2205;
        AudioBuffer buffer = impulse(2 * delay + 500, 0);
        processInBlocks(*unit, buffer);
        // The dry weight is 1 − mix/100 and the echo weight is mix/100. At 25 the impulse keeps
        // 0.75 and its echo sums to 0.25.
        EXPECT_NEAR(buffer.channel(0)[0], 1.0f - mix / 100.0f, 1e-6f) << mix;
        EXPECT_NEAR(echoSum(buffer, delay), mix / 100.0f, 1e-3) << mix;
    }
    // Fully dry is the input itself, sample for sample.
    auto unit = makeDelay(0.2, 80.0f, 0.0f);
    AudioBuffer buffer = makeWhiteNoise(30000, 0.8f);
    const AudioBuffer input = buffer;
    processInBlocks(*unit, buffer);
    EXPECT_EQ(firstDifference(buffer, input), -1);
}

TEST(DelayUnitTest, CutoffSoftensTheEchoesHighBand) {
    // Measures the 200 Hz and 8 kHz parts of a single fully wet echo (2205 frames late) of their
    // sum, at the given cut-off.
    const auto echoLevels = [](float cutoff) {
        auto unit = makeDelay(0.05, 0.0f);
        unit->setLowPassCutoff(cutoff);
        AudioBuffer buffer(2, 22050);
        const AudioBuffer low = makeSine(200.0, 0.25f, 22050);
        const AudioBuffer high = makeSine(8000.0, 0.25f, 22050);
        for (FrameCount i = 0; i < buffer.frameCount(); ++i) {
            for (int c = 0; c < 2; ++c) {
                buffer.channel(c)[i] = low.channel(c)[i] + high.channel(c)[i];
            }
        }
        processInBlocks(*unit, buffer);
        // Only the second half is measured. That is long after the echo starts at frame 2205, so
        // the echo is present through the whole window.
        const float* settled = buffer.channel(0) + 11025;
        return std::pair{toneAmplitude(settled, 11025, 200.0), toneAmplitude(settled, 11025, 8000.0)};
    };
    const auto [openLow, openHigh] = echoLevels(22050.0f);
    // A 2000 Hz cut-off puts 8000 Hz two octaves above it, while 200 Hz stays far below. The high
    // tone must fall below 0.025, a tenth of its input level.
    const auto [softLow, softHigh] = echoLevels(2000.0f);
    EXPECT_NEAR(openLow, 0.25, 0.01);
    EXPECT_NEAR(openHigh, 0.25, 0.02);
    EXPECT_NEAR(softLow, 0.25, 0.01);
    EXPECT_LT(softHigh, 0.25 * 0.1); // 2nd-order roll-off two octaves up: about -24 dB
}

struct LoopCase {
    float feedback;
    double seconds;
    float cutoff;
};

class DelayLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(DelayLoopTest, FullFeedbackWithLoudNoiseStaysFiniteAndBounded) {
    const LoopCase& c = GetParam();
    auto unit = makeDelay(c.seconds, c.feedback);
    unit->setLowPassCutoff(c.cutoff);
    // One second of seeded full-scale noise is replayed 30 times so the loop keeps being driven.
    // The peak must stay under 6 however far the feedback builds.
    const AudioBuffer noise = makeWhiteNoise(44100, 1.0f, 7);
    float peak = 0.0f;
    for (int second = 0; second < 30; ++second) {
        AudioBuffer buffer = noise;
        processInBlocks(*unit, buffer);
        for (int channel = 0; channel < 2; ++channel) {
            ASSERT_TRUE(allFinite(buffer.channel(channel), 44100)) << "second " << second;
        }
        peak = std::max(peak, buffer.peakMagnitude());
    }
    EXPECT_LT(peak, 6.0f);
    // The loop rings on for a long time, but it does die away once the input stops.
    AudioBuffer silence(2, 44100);
    processInBlocks(*unit, silence);
    // The RMS of the first silent second is the reference; the last of the next 60 seconds must be
    // at most half of it.
    const double ringing = rms(silence.channel(0), 44100);
    for (int second = 0; second < 60; ++second) {
        // The buffer is cleared before each pass because processing leaves the unit's output in
        // it, and the input has to be silence.
        silence.clear();
        processInBlocks(*unit, silence);
    }
    EXPECT_LE(rms(silence.channel(0), 44100), 0.5 * ringing);
}

// The cases cover both signs of full feedback, delays of 0 and 0.001 s, and the 10 Hz minimum
// cut-off.
INSTANTIATE_TEST_SUITE_P(Loops, DelayLoopTest,
                         ::testing::Values(LoopCase{100.0f, 0.3, 15000.0f}, LoopCase{-100.0f, 0.3, 15000.0f},
                                           LoopCase{100.0f, 0.0, 22050.0f},
                                           LoopCase{-100.0f, 0.001, 22050.0f},
                                           LoopCase{100.0f, 0.02, 10.0f}));

TEST(DelayUnitTest, DelayTimeChangeGlidesWithoutAClick) {
    // The new time is half a period of the tone longer, and the change comes when the
    // echo is at a crest: jumping to the new read position would flip it to a trough.
    auto unit = makeDelay(0.3, 0.0f);
    // At 50 Hz a period is 882 frames, and 0.3 s (13230 frames) is exactly 15 periods, so the echo
    // keeps the input's phase. 221 frames past one second is about a quarter period, which is a
    // crest. The added 0.01 s is 441 frames, half a period.
    constexpr FrameCount kChangeAt = 44100 + 221;
    const AudioBuffer input = makeSine(50.0, 0.5f, 2 * 44100);
    AudioBuffer output = input;
    // The largest step of the clean 50 Hz input is the yardstick for a click.
    const float steady = largestSampleStep(input.channel(0), 1, 44100);
    processWithChangeAt(*unit, output, kChangeAt, [&] { unit->setDelayTime(0.31); });
    // Checking starts just after the echo begins at frame 13230 and runs to the end, across the
    // change.
    EXPECT_LT(largestSampleStep(output.channel(0), 13300, 2 * 44100), 1.5f * steady);
    // And it arrives: the output now trails the input by 0.31 s.
    const auto lag = static_cast<FrameCount>(0.31 * kDelayRate);
    for (FrameCount i = kChangeAt + 10000; i < output.frameCount(); i += 997) {
        EXPECT_NEAR(output.channel(0)[i], input.channel(0)[i - lag], 0.01f) << i;
    }
}

TEST(DelayUnitTest, MixChangeDoesNotClick) {
    // The echo is out of phase with the dry tone, so a jump from one to the other would show.
    auto unit = makeDelay(0.2037, 0.0f, 0.0f);
    AudioBuffer buffer = makeSine(100.0, 0.4f, 2 * 44100);
    // 44032 is 86 × 512, well after the echo has started at about frame 8983.
    constexpr FrameCount kChangeAt = 44032;
    processWithChangeAt(*unit, buffer, kChangeAt, [&] { unit->setWetDryMix(100.0f); });
    const float steady = largestSampleStep(buffer.channel(0), 1, kChangeAt);
    // The window runs from one frame before the change to the end. No step may exceed the dry
    // tone's own largest step by more than 5 %.
    EXPECT_LT(largestSampleStep(buffer.channel(0), kChangeAt - 1, 2 * 44100), 1.05f * steady);
}

TEST(DelayUnitTest, ResetEmptiesTheLine) {
    // 90 % feedback would otherwise keep the line ringing long after the noise stops.
    auto unit = makeDelay(0.1, 90.0f);
    AudioBuffer noise = makeWhiteNoise(20000, 1.0f);
    processInBlocks(*unit, noise);
    unit->reset();
    AudioBuffer silence(2, 20000);
    processInBlocks(*unit, silence);
    // The output must be exactly zero, so nothing may remain in the line or the filter after
    // reset.
    EXPECT_EQ(silence.peakMagnitude(), 0.0f);
}

TEST(DelayUnitTest, UnpreparedUnitPassesAudioThrough) {
    // This unit is never prepared, and it must still pass the audio through unchanged.
    DelayUnit unit;
    AudioBuffer buffer = makeWhiteNoise(1024, 0.5f);
    const AudioBuffer input = buffer;
    processInBlocks(unit, buffer);
    EXPECT_EQ(buffer.channel(1)[700], input.channel(1)[700]);
}

} // namespace
