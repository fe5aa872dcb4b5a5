/*
 * Checks ReverbUnit by running impulses, noise and sines through it in blocks and measuring output
 * energy, octave-band decay times and sample-to-sample steps. runBlocks is the single path into
 * process for the planar buffers held in Stereo. impulseResponse builds a fresh, fully wet unit
 * for a preset, and bandEnergyCurve followed by decayTimeSeconds turns that response into an
 * octave-band RT60. Units are prepared before processing, and the last test shows that an
 * unprepared unit leaves audio untouched. runSineWithChanges drives a settled LargeHall through
 * timed changes, so preset switches and mix jumps can be checked for clicks.
 */
#include "audio/units/ReverbUnit.h"
#include "audio/units/Biquad.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <vector>

using vorlix::audio::BiquadCoefficients;
using vorlix::audio::BiquadState;
using vorlix::audio::ReverbUnit;
using ReverbPreset = ReverbUnit::Preset;

namespace {

// The rate for every run except the sample-rate test. sine and runSineWithChanges also assume this
// rate.
constexpr double kReverbRate = 44100.0;
// The block size passed to prepare and the default block size for runBlocks.
constexpr int kReverbBlock = 512;

// Two planar channels of equal length. frames() reads only the left size, so both vectors must
// stay the same length.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(std::size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t frames() const { return left.size(); }
};

// Processes frames begin to end in steps of block, with end clamped to the buffer so the default
// covers everything. The last call gets only the frames left: 1000 frames in blocks of 512 run as
// 512, then 488. The begin and end arguments let a test change the unit between two parts of one
// buffer.
void runBlocks(ReverbUnit& unit, Stereo& audio, int block = kReverbBlock, std::size_t begin = 0,
               std::size_t end = std::numeric_limits<std::size_t>::max()) {
    end = std::min(end, audio.frames());
    for (std::size_t at = begin; at < end; at += static_cast<std::size_t>(block)) {
        // The pointers are offset to the current frame, so process writes in place into both
        // vectors.
        float* channels[] = {audio.left.data() + at, audio.right.data() + at};
        unit.process(channels, 2,
                     static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), end - at)));
    }
}

const char* presetName(ReverbPreset preset) {
    // The names are listed in enum order and indexed by the preset's integer value. They also
    // become test-name suffixes, so each must be a valid identifier.
    static const char* const names[] = {"SmallRoom", "MediumRoom", "LargeRoom",     "MediumHall",
                                        "LargeHall", "Plate",      "MediumChamber", "LargeChamber",
                                        "Cathedral", "LargeRoom2", "MediumHall2",   "MediumHall3",
                                        "LargeHall2"};
    return names[static_cast<int>(preset)];
}

std::vector<ReverbPreset> reverbPresets() {
    std::vector<ReverbPreset> presets;
    // Collects every preset from index 0 to kPresetCount - 1 in enum order, for the loops and
    // parameterised suites.
    for (int index = 0; index < ReverbUnit::kPresetCount; ++index) {
        presets.push_back(static_cast<ReverbPreset>(index));
    }
    return presets;
}

// Fully wet response of a fresh unit to a unit impulse on both channels.
Stereo impulseResponse(ReverbPreset preset, double seconds, double sampleRate = kReverbRate) {
    ReverbUnit unit;
    unit.loadFactoryPreset(preset);
    unit.prepare(sampleRate, kReverbBlock);
    // The length is seconds times rate: for example, 1.5 s at 44100 Hz is 66150 frames.
    Stereo audio(static_cast<std::size_t>(seconds * sampleRate));
    // A single 1.0 sample on both channels at frame 0, with everything after it zero.
    audio.left[0] = 1.0f;
    audio.right[0] = 1.0f;
    runBlocks(unit, audio);
    return audio;
}

// Left plus right energy per sample inside one octave-wide band.
std::vector<double> bandEnergyCurve(const Stereo& audio, double centreHz, double sampleRate) {
    // The band edges are centre/√2 and centre·√2, one octave apart: 1000 Hz gives about 707 to
    // 1414 Hz.
    const auto highPass = BiquadCoefficients::highPass(sampleRate, centreHz / std::numbers::sqrt2);
    const auto lowPass = BiquadCoefficients::lowPass(sampleRate, centreHz * std::numbers::sqrt2);
    std::vector<double> energy(audio.frames(), 0.0);
    for (const auto* channel : {&audio.left, &audio.right}) {
        // Four fresh filter states per channel: two high-pass stages, then two low-pass stages, in
        // series for steeper skirts. Declaring them inside the loop stops the right channel
        // inheriting the left channel's filter memory.
        BiquadState stages[4];
        for (std::size_t i = 0; i < audio.frames(); ++i) {
            double value = (*channel)[i];
            value = stages[0].processSample(highPass, value);
            value = stages[1].processSample(highPass, value);
            value = stages[2].processSample(lowPass, value);
            value = stages[3].processSample(lowPass, value);
            // The squared band output of both channels is summed per sample.
            energy[i] += value * value;
        }
    }
    return energy;
}

// RT60 from the backward-integrated energy decay, fitted between -5 and -25 dB.
double decayTimeSeconds(const std::vector<double>& energy, double sampleRate) {
    // Backward integration: remaining[i] holds all energy from i to the end, so it never rises and
    // remaining[0] is the total.
    std::vector<double> remaining(energy.size());
    double sum = 0.0;
    for (std::size_t i = energy.size(); i-- > 0;) {
        sum += energy[i];
        remaining[i] = sum;
    }
    long start = -1;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
        // The level is in dB relative to the total. An all-zero response would make every level
        // NaN, so no threshold is met and the function returns NaN.
        const double level = 10.0 * std::log10(remaining[i] / remaining[0]);
        // start records the first sample 5 dB down and is never moved after that.
        if (start < 0 && level <= -5.0) {
            start = static_cast<long>(i);
        }
        if (level <= -25.0) {
            // The -5 to -25 dB span is a 20 dB drop, tripled to reach 60 dB. If -5 dB is reached
            // at sample 4410 and -25 dB at 26460, the result is 3 × 22050 / 44100 = 1.5 s.
            return 3.0 * static_cast<double>(static_cast<long>(i) - start) / sampleRate;
        }
    }
    // Returns NaN when the curve never falls 25 dB, which makes any EXPECT_NEAR against the result
    // fail.
    return std::numeric_limits<double>::quiet_NaN();
}

double midDecayTime(ReverbPreset preset, double sampleRate = kReverbRate) {
    const auto parameters = ReverbUnit::presetParameters(preset);
    // The response lasts 1.5 times the preset's bass decay plus half a second, so even the slowest
    // band has room to fall 25 dB.
    const Stereo response = impulseResponse(preset, 1.5 * parameters.lowDecaySeconds + 0.5, sampleRate);
    return decayTimeSeconds(bandEnergyCurve(response, 1000.0, sampleRate), sampleRate);
}

double windowEnergy(const Stereo& audio, std::size_t begin, std::size_t count) {
    double energy = 0.0;
    // The loop stops at the end of the buffer, so a window running past the end sums only the
    // frames that exist.
    for (std::size_t i = begin; i < begin + count && i < audio.frames(); ++i) {
        energy += double(audio.left[i]) * audio.left[i] + double(audio.right[i]) * audio.right[i];
    }
    return energy;
}

float largestStep(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    float largest = 0.0f;
    // Starting no earlier than 1 keeps samples[i - 1] in range.
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    }
    return largest;
}

Stereo whiteNoise(std::size_t frames, float amplitude, unsigned seed) {
    // Left and right draw alternately from one generator, so the channels differ, yet the same
    // seed always gives the same signal.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    Stereo audio(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        audio.left[i] = distribution(generator);
        audio.right[i] = distribution(generator);
    }
    return audio;
}

Stereo sine(std::size_t frames, double frequency, float amplitude) {
    Stereo audio(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / kReverbRate));
        audio.left[i] = value;
        audio.right[i] = value;
    }
    return audio;
}

// A fully wet LargeHall fed a low sine, which moves very little from one sample to
// the next, so that any jump in the output stands out. After a second to settle,
// `change(unit, index)` runs every 250 ms.
struct SineRun {
    Stereo audio;
    // The frame where the changes begin. The step checks start from this frame.
    std::size_t settled;
    // The largest step of the dry sine, which is the scale for the click bounds.
    float sineStep;
};

template <typename Change> SineRun runSineWithChanges(int changes, int block, Change change) {
    constexpr float kAmplitude = 0.5f;
    constexpr double kFrequency = 220.0;
    const auto settled = static_cast<std::size_t>(kReverbRate);
    // Each change interval is 11025 frames.
    const auto interval = static_cast<std::size_t>(0.25 * kReverbRate);
    // The buffer holds one settling second plus one interval per change: 28 changes give 44100 +
    // 28 × 11025 frames. sineStep is amplitude × 2πf / rate, which is 0.5 × 2π × 220 / 44100 ≈
    // 0.0157.
    SineRun run{sine(settled + static_cast<std::size_t>(changes) * interval, kFrequency, kAmplitude), settled,
                static_cast<float>(kAmplitude * 2.0 * std::numbers::pi * kFrequency / kReverbRate)};
    ReverbUnit unit;
    unit.loadFactoryPreset(ReverbPreset::LargeHall);
    unit.prepare(kReverbRate, kReverbBlock);
    runBlocks(unit, run.audio, block, 0, settled);
    for (int index = 0; index < changes; ++index) {
        // Each change runs before its interval is processed, so it takes effect at the start of a
        // process call, after a final block from the previous interval that may be short.
        change(unit, index);
        const std::size_t begin = settled + static_cast<std::size_t>(index) * interval;
        runBlocks(unit, run.audio, block, begin, begin + interval);
    }
    return run;
}

} // namespace

TEST(ReverbUnitParameters, DefaultsClampingAndInvalidValues) {
    ReverbUnit unit;
    // A default unit holds MediumHall and a fully wet mix of 100.
    EXPECT_EQ(unit.preset(), ReverbPreset::MediumHall);
    EXPECT_EQ(unit.wetDryMix(), 100.0f);

    unit.setWetDryMix(35.0f);
    EXPECT_EQ(unit.wetDryMix(), 35.0f);
    // NaN leaves the mix as it was. Values outside 0 to 100 clamp to the nearer end.
    unit.setWetDryMix(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(unit.wetDryMix(), 35.0f);
    unit.setWetDryMix(250.0f);
    EXPECT_EQ(unit.wetDryMix(), 100.0f);
    unit.setWetDryMix(-3.0f);
    EXPECT_EQ(unit.wetDryMix(), 0.0f);

    unit.loadFactoryPreset(ReverbPreset::Cathedral);
    EXPECT_EQ(unit.preset(), ReverbPreset::Cathedral);
    // kPresetCount is one past the last preset, and loading it keeps the current preset.
    unit.loadFactoryPreset(static_cast<ReverbPreset>(ReverbUnit::kPresetCount));
    EXPECT_EQ(unit.preset(), ReverbPreset::Cathedral);
}

TEST(ReverbUnitDecay, EnergyFallsWindowByWindowForEveryPreset) {
    // Windows of 100 ms, 4410 frames each.
    const auto window = static_cast<std::size_t>(0.1 * kReverbRate);
    for (const ReverbPreset preset : reverbPresets()) {
        SCOPED_TRACE(presetName(preset));
        const Stereo response = impulseResponse(preset, 3.0);
        // From 100 ms on the tail is built up; below the floor it has reached the flush.
        double previous = windowEnergy(response, window, window);
        // The first window must carry real energy, so the loop below checks a tail and not
        // silence.
        ASSERT_GT(previous, 1e-3);
        for (std::size_t start = 2 * window; start + window <= response.frames(); start += window) {
            const double energy = windowEnergy(response, start, window);
            // The loop stops once the previous window is below 1e-12, because a tail flushed to
            // zero would give two equal windows and fail the strict comparison.
            if (previous < 1e-12) {
                break;
            }
            EXPECT_LT(energy, previous) << "window at " << start / window * 100 << " ms";
            previous = energy;
        }
    }
}

TEST(ReverbUnitDecay, LargeHallOneSecondLaterIsFarQuieter) {
    const Stereo response = impulseResponse(ReverbPreset::LargeHall, 1.5);
    const auto window = static_cast<std::size_t>(0.1 * kReverbRate);
    const double at100Ms = windowEnergy(response, window, window);
    // The window starting at 1 s (frame 44100) is compared with the one at 100 ms.
    const double atOneSecond = windowEnergy(response, 10 * window, window);
    // A 2.5 s decay drops about 22 dB in 0.9 s.
    EXPECT_LT(10.0 * std::log10(atOneSecond / at100Ms), -12.0);
    // The drop must lie between 12 and 35 dB, wide enough to allow for the tolerance on the
    // measured decay.
    EXPECT_GT(10.0 * std::log10(atOneSecond / at100Ms), -35.0);
}

// Decay times measured in octave bands match what each preset asks for: the nominal
// (mid) decay at 1 kHz, the bass decay at 125 Hz and the damped treble at 8 kHz.
class ReverbUnitPresetDecay : public ::testing::TestWithParam<ReverbPreset> {};

TEST_P(ReverbUnitPresetDecay, BandDecayTimesMatchThePreset) {
    const ReverbPreset preset = GetParam();
    const auto parameters = ReverbUnit::presetParameters(preset);
    // The response is long enough for the slow bass band to fall 25 dB; see midDecayTime.
    const Stereo response = impulseResponse(preset, 1.5 * parameters.lowDecaySeconds + 0.5);
    // Octave bands at 125 Hz, 1 kHz and 8 kHz, each turned into an RT60.
    const double low = decayTimeSeconds(bandEnergyCurve(response, 125.0, kReverbRate), kReverbRate);
    const double mid = decayTimeSeconds(bandEnergyCurve(response, 1000.0, kReverbRate), kReverbRate);
    const double high = decayTimeSeconds(bandEnergyCurve(response, 8000.0, kReverbRate), kReverbRate);
    // Each band may miss its target by 25%: for example, ±0.5 s on a 2 s target.
    constexpr double kTolerance = 0.25;
    EXPECT_NEAR(mid, parameters.midDecaySeconds, kTolerance * parameters.midDecaySeconds);
    EXPECT_NEAR(low, parameters.lowDecaySeconds, kTolerance * parameters.lowDecaySeconds);
    // The treble target is the mid decay scaled by highDecayRatio.
    const double expectedHigh = parameters.midDecaySeconds * parameters.highDecayRatio;
    EXPECT_NEAR(high, expectedHigh, kTolerance * expectedHigh);
    // The bass lift is only some ten percent, so it is checked against the mids directly.
    EXPECT_NEAR(low / mid, parameters.lowDecaySeconds / parameters.midDecaySeconds, 0.05);
    // Only presets that cut the treble decay by more than a fifth must show a high decay below 0.8
    // × mid.
    if (parameters.highDecayRatio < 0.8f) {
        EXPECT_LT(high, 0.8 * mid) << "treble should die away sooner than the mids";
    }
}

// Instantiated over every preset, with presetName supplying the test-name suffix.
INSTANTIATE_TEST_SUITE_P(AllPresets, ReverbUnitPresetDecay, ::testing::ValuesIn(reverbPresets()),
                         [](const ::testing::TestParamInfo<ReverbPreset>& info) {
                             return presetName(info.param);
                         });

TEST(ReverbUnitDecay, PresetFamiliesAreOrderedByDecayTime) {
    struct Expectation {
        ReverbPreset preset;
        double shortest;
        double longest;
    };
    // Rooms are short, chambers sit between rooms and halls, the cathedral is longest.
    const Expectation table[] = {
        {ReverbPreset::SmallRoom, 0.3, 1.2},     {ReverbPreset::MediumRoom, 0.3, 1.2},
        {ReverbPreset::LargeRoom, 0.3, 1.2},     {ReverbPreset::LargeRoom2, 0.3, 1.2},
        {ReverbPreset::MediumChamber, 1.0, 2.0}, {ReverbPreset::LargeChamber, 1.0, 2.0},
        {ReverbPreset::MediumHall, 1.5, 3.0},    {ReverbPreset::MediumHall2, 1.5, 3.0},
        {ReverbPreset::MediumHall3, 1.5, 3.0},   {ReverbPreset::LargeHall, 2.0, 3.0},
        {ReverbPreset::LargeHall2, 1.5, 3.5},    {ReverbPreset::Cathedral, 4.0, 8.0},
        {ReverbPreset::Plate, 1.0, 2.5},
    };
    // The measured mid decays are kept per preset for the ordering checks after the loop.
    std::map<ReverbPreset, double> measured;
    for (const auto& row : table) {
        const double seconds = midDecayTime(row.preset);
        measured[row.preset] = seconds;
        // Each preset's 1 kHz RT60 must fall within the range of its family in the table.
        EXPECT_GE(seconds, row.shortest) << presetName(row.preset);
        EXPECT_LE(seconds, row.longest) << presetName(row.preset);
    }
    // Beyond the ranges, these four presets must also rank strictly from shortest to longest.
    EXPECT_LT(measured[ReverbPreset::SmallRoom], measured[ReverbPreset::MediumHall]);
    EXPECT_LT(measured[ReverbPreset::MediumHall], measured[ReverbPreset::LargeHall]);
    EXPECT_LT(measured[ReverbPreset::LargeHall], measured[ReverbPreset::Cathedral]);
}

TEST(ReverbUnitDecay, DecayTimeDoesNotDependOnTheSampleRate) {
    const double nominal = ReverbUnit::presetParameters(ReverbPreset::LargeHall).midDecaySeconds;
    for (const double sampleRate : {48000.0, 96000.0}) {
        // At 48 and 96 kHz the LargeHall mid decay must stay within 25% of its nominal seconds. A
        // decay counted in samples would come out shorter at the higher rates.
        EXPECT_NEAR(midDecayTime(ReverbPreset::LargeHall, sampleRate), nominal, 0.25 * nominal) << sampleRate;
    }
}

TEST(ReverbUnitDecay, TailEndsInExactSilenceWithoutSubnormals) {
    // The test thread does not flush subnormals, so any that the feedback paths
    // produce reach the output.
    const Stereo response = impulseResponse(ReverbPreset::SmallRoom, 6.0);
    std::size_t subnormals = 0;
    for (std::size_t i = 0; i < response.frames(); ++i) {
        // Every subnormal sample in either channel is counted.
        subnormals += std::fpclassify(response.left[i]) == FP_SUBNORMAL;
        subnormals += std::fpclassify(response.right[i]) == FP_SUBNORMAL;
    }
    EXPECT_EQ(subnormals, 0u);
    // The frames from 5 s to the 6 s end must sum to exactly zero energy, not merely a tiny value.
    const auto lastSecond = static_cast<std::size_t>(5.0 * kReverbRate);
    EXPECT_EQ(windowEnergy(response, lastSecond, response.frames() - lastSecond), 0.0);
}

TEST(ReverbUnitMix, ZeroMixIsExactlyTheDrySignal) {
    // One second of seeded noise at 0.8, used as input for both units.
    const Stereo input = whiteNoise(static_cast<std::size_t>(kReverbRate), 0.8f, 1);

    ReverbUnit fresh;
    // The mix is set to 0 before prepare, and the output must equal the input bit for bit from the
    // first sample.
    fresh.setWetDryMix(0.0f);
    fresh.prepare(kReverbRate, kReverbBlock);
    Stereo output = input;
    runBlocks(fresh, output);
    EXPECT_EQ(output.left, input.left);
    EXPECT_EQ(output.right, input.right);

    // Turned down while the tank is full: once the ramp has landed, nothing of it remains.
    ReverbUnit running;
    running.prepare(kReverbRate, kReverbBlock);
    Stereo warmUp = input;
    // One second at the default fully wet mix fills the tank before the mix is dropped.
    runBlocks(running, warmUp);
    running.setWetDryMix(0.0f);
    output = input;
    runBlocks(running, output);
    // 50 ms (2205 frames) is allowed for the mix ramp. From that frame on, the output must equal
    // the input exactly.
    const auto settled = static_cast<std::size_t>(0.05 * kReverbRate);
    EXPECT_TRUE(std::equal(output.left.begin() + settled, output.left.end(), input.left.begin() + settled));
    EXPECT_TRUE(
        std::equal(output.right.begin() + settled, output.right.end(), input.right.begin() + settled));
}

TEST(ReverbUnitMix, FullMixHasNoDirectSoundButATail) {
    for (const ReverbPreset preset : reverbPresets()) {
        SCOPED_TRACE(presetName(preset));
        const Stereo response = impulseResponse(preset, 0.5);
        // Frame 0 holds the impulse. At full wet there is no direct sound, so both channels must
        // be exactly zero there.
        EXPECT_EQ(response.left[0], 0.0f);
        EXPECT_EQ(response.right[0], 0.0f);
        // From frame 1 onward the tail must carry more than 0.05 of energy.
        EXPECT_GT(windowEnergy(response, 1, response.frames()), 0.05);
        EXPECT_TRUE(vorlix::test::allFinite(response.left.data(), response.frames()));
    }
}

TEST(ReverbUnitMix, HalfMixAddsHalfDryToHalfWet) {
    // The reference is the fully wet Plate response.
    const Stereo wet = impulseResponse(ReverbPreset::Plate, 0.5);
    ReverbUnit unit;
    unit.loadFactoryPreset(ReverbPreset::Plate);
    // The test expects a mix of 50, set before prepare, to apply from frame 0 with no ramp.
    unit.setWetDryMix(50.0f);
    unit.prepare(kReverbRate, kReverbBlock);
    Stereo half(wet.frames());
    half.left[0] = 1.0f;
    half.right[0] = 1.0f;
    runBlocks(unit, half);
    // The wet signal is zero at frame 0, so the output there is half the dry impulse, 0.5.
    EXPECT_FLOAT_EQ(half.left[0], 0.5f);
    for (std::size_t i = 1; i < wet.frames(); ++i) {
        // After frame 0 the dry input is zero, so each output sample must be half the wet
        // reference within 1e-6.
        ASSERT_NEAR(half.left[i], 0.5f * wet.left[i], 1e-6f) << i;
        ASSERT_NEAR(half.right[i], 0.5f * wet.right[i], 1e-6f) << i;
    }
}

TEST(ReverbUnitStability, LoudNoiseStaysFiniteAndBoundedForEveryPreset) {
    // 20 seconds of full-scale noise for each preset.
    const auto frames = static_cast<std::size_t>(20.0 * kReverbRate);
    const auto second = static_cast<std::size_t>(kReverbRate);
    for (const ReverbPreset preset : reverbPresets()) {
        SCOPED_TRACE(presetName(preset));
        ReverbUnit unit;
        unit.loadFactoryPreset(preset);
        unit.prepare(kReverbRate, kReverbBlock);
        Stereo audio = whiteNoise(frames, 1.0f, 7);
        runBlocks(unit, audio);
        ASSERT_TRUE(vorlix::test::allFinite(audio.left.data(), frames));
        ASSERT_TRUE(vorlix::test::allFinite(audio.right.data(), frames));
        float peak = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            peak = std::max({peak, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
        }
        // The peak must stay below 8 for an input that peaks at 1.
        EXPECT_LT(peak, 8.0f);
        // A loop gain creeping above one would show as a level that keeps growing.
        const double early = vorlix::test::rms(audio.left.data() + 5 * second, second);
        const double late = vorlix::test::rms(audio.left.data() + 19 * second, second);
        EXPECT_LT(late, 1.3 * early);
        EXPECT_GT(late, 0.1);
    }
}

TEST(ReverbUnitTransitions, PresetSwitchesWhileRunningDoNotClick) {
    // Odd block sizes put the switches anywhere in a block.
    const SineRun run = runSineWithChanges(28, 97, [](ReverbUnit& unit, int change) {
        unit.loadFactoryPreset(static_cast<ReverbPreset>(change % ReverbUnit::kPresetCount));
    });
    ASSERT_TRUE(vorlix::test::allFinite(run.audio.left.data(), run.audio.frames()));
    ASSERT_TRUE(vorlix::test::allFinite(run.audio.right.data(), run.audio.frames()));
    // The wet level depends on the preset; a jump through the new delays would step by about that level.
    EXPECT_LT(largestStep(run.audio.left, run.settled, run.audio.frames()), 8.0f * run.sineStep);
    EXPECT_LT(largestStep(run.audio.right, run.settled, run.audio.frames()), 8.0f * run.sineStep);
}

TEST(ReverbUnitTransitions, PresetLoadedWhileRunningTakesOverTheTank) {
    // After the fade the new preset starts from an empty tank, so from silence it
    // answers exactly like a unit prepared with it.
    const auto frames = static_cast<std::size_t>(1.0 * kReverbRate);
    // The reference is a fresh Cathedral unit's one-second impulse response.
    const Stereo expected = impulseResponse(ReverbPreset::Cathedral, 1.0);
    ReverbUnit unit;
    unit.loadFactoryPreset(ReverbPreset::SmallRoom);
    unit.prepare(kReverbRate, kReverbBlock);
    // 0.3 s of silence is 13230 frames. SmallRoom runs the first 6615, then Cathedral is loaded,
    // and the last 6615 frames (150 ms) give its fade time to finish.
    Stereo silence(static_cast<std::size_t>(0.3 * kReverbRate));
    runBlocks(unit, silence, kReverbBlock, 0, silence.frames() / 2);
    unit.loadFactoryPreset(ReverbPreset::Cathedral);
    runBlocks(unit, silence, kReverbBlock, silence.frames() / 2, silence.frames());

    Stereo response(frames);
    response.left[0] = 1.0f;
    response.right[0] = 1.0f;
    runBlocks(unit, response);
    // The response must equal the fresh Cathedral response bit for bit.
    EXPECT_EQ(response.left, expected.left);
    EXPECT_EQ(response.right, expected.right);
}

TEST(ReverbUnitTransitions, MixJumpsAreSmoothed) {
    // The mix jumps between the two ends and two middle values: 11 changes, 250 ms apart.
    static constexpr float kMixes[] = {0.0f,  100.0f, 37.0f,  100.0f, 0.0f,  100.0f,
                                       60.0f, 0.0f,   100.0f, 0.0f,   100.0f};
    const SineRun run =
        runSineWithChanges(static_cast<int>(std::size(kMixes)), kReverbBlock,
                           [](ReverbUnit& unit, int change) { unit.setWetDryMix(kMixes[change]); });
    ASSERT_TRUE(vorlix::test::allFinite(run.audio.left.data(), run.audio.frames()));
    // 3 × sineStep is about 0.047, so even a full 0-to-100 jump must be spread over many samples.
    EXPECT_LT(largestStep(run.audio.left, run.settled, run.audio.frames()), 3.0f * run.sineStep);
    EXPECT_LT(largestStep(run.audio.right, run.settled, run.audio.frames()), 3.0f * run.sineStep);
}

TEST(ReverbUnitReset, SilencesTheTail) {
    const auto frames = static_cast<std::size_t>(2.0 * kReverbRate);
    ReverbUnit unit;
    unit.loadFactoryPreset(ReverbPreset::Cathedral);
    unit.prepare(kReverbRate, kReverbBlock);
    // A 0.2 s noise burst at amplitude 0.5 fills the Cathedral tank.
    Stereo burst = whiteNoise(static_cast<std::size_t>(0.2 * kReverbRate), 0.5f, 3);
    runBlocks(unit, burst);

    Stereo tail(frames);
    // The first second of silence after the burst still carries the ringing tail.
    runBlocks(unit, tail, kReverbBlock, 0, frames / 2);
    ASSERT_GT(windowEnergy(tail, 0, frames / 2), 1.0) << "the cathedral should still ring without a reset";

    unit.reset();
    // After reset, the second half of the silent buffer must hold exactly zero energy.
    runBlocks(unit, tail, kReverbBlock, frames / 2, frames);
    EXPECT_EQ(windowEnergy(tail, frames / 2, frames - frames / 2), 0.0);
}

TEST(ReverbUnitChannels, StereoTailsAreDecorrelated) {
    const Stereo response = impulseResponse(ReverbPreset::MediumHall, 2.0);
    double product = 0.0;
    double left = 0.0;
    double right = 0.0;
    for (std::size_t i = 0; i < response.frames(); ++i) {
        // product accumulates the cross term, and left and right accumulate each channel's energy.
        product += double(response.left[i]) * response.right[i];
        left += double(response.left[i]) * response.left[i];
        right += double(response.right[i]) * response.right[i];
    }
    // The normalised correlation |Σ l·r| / √(Σl² · Σr²) must stay below 0.3, so the two tails
    // differ, while their energies must agree within 2 dB.
    EXPECT_LT(std::fabs(product / std::sqrt(left * right)), 0.3);
    EXPECT_NEAR(10.0 * std::log10(left / right), 0.0, 2.0);
}

TEST(ReverbUnitChannels, MonoGetsATailAtTheStereoLevel) {
    const auto frames = static_cast<std::size_t>(2.0 * kReverbRate);
    ReverbUnit unit;
    unit.prepare(kReverbRate, kReverbBlock);
    std::vector<float> mono(frames, 0.0f);
    mono[0] = 1.0f;
    // The single channel is passed with a channel count of 1. The unit keeps its default
    // MediumHall preset, which matches the stereo reference below.
    for (std::size_t at = 0; at < frames; at += kReverbBlock) {
        float* channels[] = {mono.data() + at};
        unit.process(channels, 1, static_cast<int>(std::min<std::size_t>(kReverbBlock, frames - at)));
    }
    // As in stereo, the impulse frame must carry no direct sound.
    EXPECT_EQ(mono[0], 0.0f);
    ASSERT_TRUE(vorlix::test::allFinite(mono.data(), frames));

    const Stereo stereo = impulseResponse(ReverbPreset::MediumHall, 2.0);
    const double monoEnergy = std::pow(vorlix::test::rms(mono), 2.0);
    // The stereo energy is averaged over both channels so it compares with the single mono
    // channel. The two must agree within 3 dB.
    const double stereoEnergy = 0.5 * (std::pow(vorlix::test::rms(stereo.left), 2.0) +
                                       std::pow(vorlix::test::rms(stereo.right), 2.0));
    EXPECT_NEAR(10.0 * std::log10(monoEnergy / stereoEnergy), 0.0, 3.0);
}

TEST(ReverbUnitChannels, UnpreparedUnitLeavesAudioAlone) {
    ReverbUnit unit;
    Stereo audio = whiteNoise(256, 0.5f, 5);
    const Stereo original = audio;
    // Without prepare, process must leave the noise in both channels exactly as it was.
    runBlocks(unit, audio);
    EXPECT_EQ(audio.left, original.left);
    EXPECT_EQ(audio.right, original.right);
}
