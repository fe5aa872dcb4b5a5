/*
 * Checks EqUnit by driving it with synthetic sines and noise through the shared test helpers and
 * measuring what comes out. toneGainDb plays a one-second sine through processInBlocks and reads
 * only the settled second half, and butterworthDb gives the reference curve that the low- and
 * high-pass cases are held to. Each test builds a fresh unit and calls prepare before any audio,
 * then sets bands and the global gain and measures the result. The tests cover setter clamping and
 * non-finite input, the response of each filter type, global gain, bypass, reset, stability at
 * extreme settings and click-free parameter changes.
 */
#include "audio/units/EqUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using vorlix::audio::AudioBuffer;
using vorlix::audio::EqUnit;
using vorlix::audio::FrameCount;
using FilterType = EqUnit::FilterType;
using namespace vorlix::test;

namespace {

constexpr double kEqRate = 44100.0;
// Non-finite inputs for the setters. The tests expect these to be ignored or clamped, never
// stored.
constexpr float kEqNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kEqInfinity = std::numeric_limits<float>::infinity();

// Converts an amplitude ratio to decibels: a ratio of 0.1 gives -20 dB and 2 gives about +6 dB. A
// ratio of zero gives negative infinity.
double toDb(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Gain in dB that the unit applies to a steady tone, measured after the filter has settled.
double toneGainDb(EqUnit& unit, double frequency, int channels = 2) {
    constexpr float kAmplitude = 0.25f;
    // One second of audio at kEqRate, which is 44100 frames.
    const FrameCount frames = static_cast<FrameCount>(kEqRate);
    AudioBuffer buffer = makeSine(frequency, kAmplitude, frames, channels);
    processInBlocks(unit, buffer);
    // Only frames from 22050 onward are measured, so the filter's start-up transient and any ramp
    // left by earlier setters have died out.
    const auto settled = static_cast<std::size_t>(frames / 2);
    // The last channel is read, so a mono run measures channel 0. The measured amplitude is
    // divided by the input amplitude before it is converted to dB.
    return toDb(toneAmplitude(buffer.channel(channels - 1) + settled, settled, frequency) / kAmplitude);
}

// Magnitude of a bilinear-transformed second-order Butterworth filter.
double butterworthDb(FilterType type, double cutoff, double frequency) {
    // The prewarped ratio of the bilinear transform, tan(pi f / rate) over tan(pi fc / rate). For
    // a 1000 Hz cutoff and a 5000 Hz tone this is about 0.3722 / 0.0714 = 5.22.
    const double ratio =
        std::tan(std::numbers::pi * frequency / kEqRate) / std::tan(std::numbers::pi * cutoff / kEqRate);
    // The high-pass response mirrors the low-pass, so the ratio is inverted. A 20 Hz tone against
    // a 40 Hz cutoff gives a ratio of about 0.5, so the normalised value is 2.
    const double normalised = type == FilterType::LowPass ? ratio : 1.0 / ratio;
    // The squared magnitude is 1 / (1 + x^4). With x = 5.22 this is -10 log10(743), about -28.7
    // dB. At the cutoff x = 1 gives -3.01 dB, and x = 2 gives about -12.3 dB.
    return -10.0 * std::log10(1.0 + std::pow(normalised, 4.0));
}

TEST(EqUnitTest, SettersClampAndIgnoreNonFiniteValues) {
    EqUnit unit(2);
    // A fresh two-band unit starts each band as an unbypassed parametric band at 1000 Hz, with
    // bandwidth 0.5 and 0 dB gain.
    EXPECT_EQ(unit.bandCount(), 2);
    EXPECT_EQ(unit.filterType(0), FilterType::Parametric);
    EXPECT_FLOAT_EQ(unit.frequency(0), 1000.0f);
    EXPECT_FLOAT_EQ(unit.bandwidth(0), 0.5f);
    EXPECT_FLOAT_EQ(unit.gain(0), 0.0f);
    EXPECT_FALSE(unit.bypass(0));

    // Each row pairs a setter with its getter, the value to write and the value expected back.
    struct Case {
        std::function<void(float)> set;
        std::function<float()> get;
        float value;
        float expected;
    };
    // The upper frequency limit at 44.1 kHz: 0.49 × 44100 = 21609 Hz.
    const float top = 0.49f * 44100.0f;
    // Rows run in order on band 1, and each row keeps whatever the row before it left. So the NaN
    // and infinity rows expect the value stored just before them: 250 Hz survives both, bandwidth
    // stays at 5 after NaN, and global gain stays at 24 after NaN. Frequencies at or below zero
    // clamp to 10 Hz. Bandwidth spans 0.05 to 5, and band and global gain span -96 to +24 dB.
    const std::vector<Case> cases = {
        {[&](float v) { unit.setFrequency(1, v); }, [&] { return unit.frequency(1); }, 250.0f, 250.0f},
        {[&](float v) { unit.setFrequency(1, v); }, [&] { return unit.frequency(1); }, kEqNaN, 250.0f},
        {[&](float v) { unit.setFrequency(1, v); }, [&] { return unit.frequency(1); }, kEqInfinity, 250.0f},
        {[&](float v) { unit.setFrequency(1, v); }, [&] { return unit.frequency(1); }, 0.0f, 10.0f},
        {[&](float v) { unit.setFrequency(1, v); }, [&] { return unit.frequency(1); }, -50.0f, 10.0f},
        {[&](float v) { unit.setFrequency(1, v); }, [&] { return unit.frequency(1); }, 1e9f, top},
        {[&](float v) { unit.setBandwidth(1, v); }, [&] { return unit.bandwidth(1); }, 2.0f, 2.0f},
        {[&](float v) { unit.setBandwidth(1, v); }, [&] { return unit.bandwidth(1); }, 0.0f, 0.05f},
        {[&](float v) { unit.setBandwidth(1, v); }, [&] { return unit.bandwidth(1); }, 50.0f, 5.0f},
        {[&](float v) { unit.setBandwidth(1, v); }, [&] { return unit.bandwidth(1); }, kEqNaN, 5.0f},
        {[&](float v) { unit.setGain(1, v); }, [&] { return unit.gain(1); }, -7.5f, -7.5f},
        {[&](float v) { unit.setGain(1, v); }, [&] { return unit.gain(1); }, 1000.0f, 24.0f},
        {[&](float v) { unit.setGain(1, v); }, [&] { return unit.gain(1); }, -1000.0f, -96.0f},
        {[&](float v) { unit.setGain(1, v); }, [&] { return unit.gain(1); }, -kEqInfinity, -96.0f},
        {[&](float v) { unit.setGlobalGain(v); }, [&] { return unit.globalGain(); }, 3.0f, 3.0f},
        {[&](float v) { unit.setGlobalGain(v); }, [&] { return unit.globalGain(); }, 99.0f, 24.0f},
        {[&](float v) { unit.setGlobalGain(v); }, [&] { return unit.globalGain(); }, kEqNaN, 24.0f},
        {[&](float v) { unit.setGlobalGain(v); }, [&] { return unit.globalGain(); }, -200.0f, -96.0f},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].set(cases[i].value);
        // The row index goes into the failure message, so a failing case can be found in the
        // table.
        EXPECT_FLOAT_EQ(cases[i].get(), cases[i].expected) << "case " << i;
    }

    unit.setFilterType(1, FilterType::HighShelf);
    unit.setBypass(1, true);
    EXPECT_EQ(unit.filterType(1), FilterType::HighShelf);
    EXPECT_TRUE(unit.bypass(1));
    // A value outside the named filter types leaves the previously set type in place.
    unit.setFilterType(1, static_cast<FilterType>(5));
    EXPECT_EQ(unit.filterType(1), FilterType::HighShelf);

    // Band 0 was never touched; out-of-range bands are ignored and read as defaults.
    for (const int band : {-1, 2, 1000}) {
        unit.setFrequency(band, 50.0f);
        unit.setGain(band, 6.0f);
        unit.setBandwidth(band, 3.0f);
        unit.setFilterType(band, FilterType::LowPass);
        unit.setBypass(band, true);
        EXPECT_FLOAT_EQ(unit.frequency(band), 1000.0f);
        EXPECT_FLOAT_EQ(unit.gain(band), 0.0f);
        EXPECT_FLOAT_EQ(unit.bandwidth(band), 0.5f);
        EXPECT_EQ(unit.filterType(band), FilterType::Parametric);
        EXPECT_FALSE(unit.bypass(band));
    }
    // Band 0 still holds its defaults after all the invalid writes, so no out-of-range index
    // landed on it.
    EXPECT_FLOAT_EQ(unit.frequency(0), 1000.0f);
    EXPECT_EQ(unit.filterType(0), FilterType::Parametric);

    // A lower sample rate lowers the frequency limit, and the stored value follows.
    unit.setFrequency(1, 20000.0f);
    // Preparing at 22050 Hz lowers the limit to 0.49 × 22050 = 10804.5 Hz, and the stored 20000 Hz
    // is clamped down to that value.
    unit.prepare(22050.0, 512);
    EXPECT_FLOAT_EQ(unit.frequency(1), 0.49f * 22050.0f);
    // A negative band count builds a unit with no bands rather than failing.
    EXPECT_EQ(EqUnit(-3).bandCount(), 0);
}

// One pass-filter case: the filter type, the cutoff and the tone in Hz, and the channel count of
// the test sine.
struct PassCase {
    FilterType type;
    double cutoff;
    double tone;
    int channels;
};

class EqPassFilterTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(EqPassFilterTest, FollowsTheButterworthResponseAndIgnoresGainAndBandwidth) {
    const PassCase& c = GetParam();
    EqUnit unit(1);
    unit.prepare(kEqRate, 512);
    unit.setFilterType(0, c.type);
    unit.setFrequency(0, static_cast<float>(c.cutoff));
    // Gain and bandwidth are set far from their defaults. The reference curve ignores both, so any
    // effect they have on a pass filter shows up as a mismatch.
    unit.setGain(0, 18.0f);
    unit.setBandwidth(0, 3.0f);
    // The measured gain must match the bilinear Butterworth curve within 0.5 dB.
    EXPECT_NEAR(toneGainDb(unit, c.tone, c.channels), butterworthDb(c.type, c.cutoff, c.tone), 0.5);
}

// The cases cover the stopband, the passband and the exact cutoff of both pass types, plus one
// mono run. The 40 Hz high-pass tested at 20 Hz checks a cutoff near the bottom of the range and
// expects about -12.3 dB.
INSTANTIATE_TEST_SUITE_P(Tones, EqPassFilterTest,
                         ::testing::Values(PassCase{FilterType::LowPass, 1000.0, 5000.0, 2}, // about -28.7 dB
                                           PassCase{FilterType::LowPass, 1000.0, 5000.0, 1},
                                           PassCase{FilterType::LowPass, 1000.0, 100.0, 2},
                                           PassCase{FilterType::LowPass, 1000.0, 1000.0,
                                                    2}, // -3 dB at the cut-off
                                           PassCase{FilterType::HighPass, 1000.0, 200.0, 2},
                                           PassCase{FilterType::HighPass, 1000.0, 10000.0, 2},
                                           PassCase{FilterType::HighPass, 40.0, 20.0, 2}));

TEST(EqUnitTest, LowPassAtOneKilohertzCutsFiveKilohertzByAbout28Decibels) {
    EqUnit unit(1);
    unit.prepare(kEqRate, 512);
    unit.setFilterType(0, FilterType::LowPass);
    // With only the type changed, the default 1000 Hz acts as the cutoff. The curve predicts -28.7
    // dB here, so a 1.5 dB window around -28 is allowed, while 100 Hz must stay within 0.5 dB of
    // flat.
    EXPECT_NEAR(toneGainDb(unit, 5000.0), -28.0, 1.5);
    EXPECT_NEAR(toneGainDb(unit, 100.0), 0.0, 0.5);
}

// One shelf case: the type, the corner, the gain in dB, a tone on the shelved side and a tone on
// the flat side.
struct ShelfCase {
    FilterType type;
    float corner;
    float gain;
    double shelfTone;
    double otherTone;
};

class EqShelfTest : public ::testing::TestWithParam<ShelfCase> {};

TEST_P(EqShelfTest, LiftsOrCutsItsSideAndLeavesTheOther) {
    const ShelfCase& c = GetParam();
    EqUnit unit(1);
    unit.prepare(kEqRate, 512);
    unit.setFilterType(0, c.type);
    unit.setFrequency(0, c.corner);
    unit.setGain(0, c.gain);
    unit.setBandwidth(0, 4.0f); // shelves ignore it
    // The shelf tone lies well past the corner, so the full shelf gain is expected there within
    // 0.5 dB, and the tone on the other side must stay at 0 dB.
    EXPECT_NEAR(toneGainDb(unit, c.shelfTone), c.gain, 0.5);
    EXPECT_NEAR(toneGainDb(unit, c.otherTone), 0.0, 0.5);
}

// Low shelves are tried as a boost, a cut and a 12 dB boost measured at 30 Hz. High shelves are
// tried as a 6 dB boost and a 12 dB cut at two different corners.
INSTANTIATE_TEST_SUITE_P(Shelves, EqShelfTest,
                         ::testing::Values(ShelfCase{FilterType::LowShelf, 120.0f, 6.0f, 40.0, 5000.0},
                                           ShelfCase{FilterType::LowShelf, 120.0f, -6.0f, 40.0, 5000.0},
                                           ShelfCase{FilterType::LowShelf, 120.0f, 12.0f, 30.0, 5000.0},
                                           ShelfCase{FilterType::HighShelf, 2000.0f, 6.0f, 10000.0, 100.0},
                                           ShelfCase{FilterType::HighShelf, 4000.0f, -12.0f, 16000.0,
                                                     200.0}));

TEST(EqUnitTest, ParametricBandAppliesItsGainAtTheCentreAndLittleFarAway) {
    // The gains include the +24 dB maximum and a -30 dB cut. Each pass builds a fresh unit, so no
    // filter state carries over from one gain to the next.
    for (const float gain : {12.0f, -12.0f, 24.0f, -30.0f}) {
        EqUnit unit(1);
        unit.prepare(kEqRate, 512);
        unit.setFrequency(0, 2000.0f);
        unit.setGain(0, gain);
        unit.setBandwidth(0, 1.0f);
        // The 2 kHz centre must show the full gain within 0.2 dB. The 100 Hz tone, more than four
        // octaves below, must stay within 0.5 dB of flat.
        EXPECT_NEAR(toneGainDb(unit, 2000.0), gain, 0.2) << gain;
        EXPECT_NEAR(toneGainDb(unit, 100.0), 0.0, 0.5) << gain;
    }
    // A narrower band reaches less far: one octave above the centre.
    const auto octaveAbove = [](float bandwidth) {
        EqUnit unit(1);
        unit.prepare(kEqRate, 512);
        unit.setFrequency(0, 1000.0f);
        unit.setGain(0, 12.0f);
        unit.setBandwidth(0, bandwidth);
        return toneGainDb(unit, 2000.0);
    };
    // With a 12 dB boost at 1 kHz, bandwidth 0.3 must leave the 2 kHz tone more than 3 dB lower
    // than bandwidth 2.0 does.
    EXPECT_LT(octaveAbove(0.3f), octaveAbove(2.0f) - 3.0);
}

TEST(EqUnitTest, GlobalGainScalesTheOutputAndStartsAtItsTarget) {
    EqUnit unit(2);
    unit.prepare(kEqRate, 512);
    // -20 dB is a linear factor of 10^(-20/20) = 0.1, which is the factor the loop below checks
    // sample by sample.
    unit.setGlobalGain(-20.0f);
    AudioBuffer buffer = makeSine(440.0, 0.5f, 4410);
    // An untouched copy of the 100 ms, 0.5-amplitude sine, used as the per-sample reference.
    const AudioBuffer input = buffer;
    processInBlocks(unit, buffer);
    // No ramp from 0 dB at the start: the very first samples already carry the gain.
    for (FrameCount i = 0; i < buffer.frameCount(); ++i) {
        // ASSERT stops at the first frame that misses and reports its index.
        ASSERT_NEAR(buffer.channel(0)[i], 0.1f * input.channel(0)[i], 1e-6f) << i;
    }
    // The new gain may ramp, but toneGainDb reads only the settled half of a one-second run, so +6
    // dB must appear within 0.05 dB.
    unit.setGlobalGain(6.0f);
    EXPECT_NEAR(toneGainDb(unit, 440.0), 6.0, 0.05);
}

TEST(EqUnitTest, BypassedBandPassesAudioUnchanged) {
    EqUnit unit(2);
    unit.prepare(kEqRate, 512);
    unit.setFilterType(0, FilterType::LowPass);
    unit.setFrequency(0, 200.0f);
    unit.setBypass(0, true);
    unit.setFilterType(1, FilterType::HighShelf);
    unit.setGain(1, -20.0f);
    unit.setBypass(1, true);
    AudioBuffer buffer = makeWhiteNoise(8192, 0.5f);
    const AudioBuffer input = buffer;
    processInBlocks(unit, buffer);
    // Both bands are bypassed, so the test expects firstDifference to report -1 against the copy,
    // meaning the noise passed through bit for bit.
    EXPECT_EQ(firstDifference(buffer, input), -1);
    // Taking the low-pass out of bypass brings it back.
    unit.setBypass(0, false);
    // Band 1 stays bypassed, so only the 200 Hz low-pass acts. The Butterworth curve puts 5 kHz
    // near -57 dB, below the -40 dB bound.
    EXPECT_LT(toneGainDb(unit, 5000.0), -40.0);
}

TEST(EqUnitTest, ResetForgetsTheSignal) {
    EqUnit unit(1);
    unit.prepare(kEqRate, 512);
    unit.setFilterType(0, FilterType::LowPass);
    // A 50 Hz low-pass keeps a long memory, so after loud noise its state would go on ringing into
    // the silence. The peak is exactly zero only if reset clears that state.
    unit.setFrequency(0, 50.0f);
    AudioBuffer loud = makeWhiteNoise(4096, 1.0f);
    processInBlocks(unit, loud);
    unit.reset();
    AudioBuffer silence(2, 1024);
    processInBlocks(unit, silence);
    EXPECT_EQ(silence.peakMagnitude(), 0.0f);
}

TEST(EqUnitTest, ExtremeSettingsNeverProduceNaNOrRunaway) {
    // The frequency, gain and bandwidth lists mix zero, negatives, NaN, infinity and huge values
    // with legal extremes such as 10 Hz and -96 dB.
    const std::vector<float> frequencies = {0.0f, -100.0f, kEqNaN, 1e9f, kEqInfinity, 10.0f, 21000.0f};
    const std::vector<float> gains = {1000.0f, -1000.0f, kEqNaN, 24.0f, -96.0f};
    const std::vector<float> bandwidths = {0.0f, -1.0f, 1e6f, kEqNaN};
    const std::vector<FilterType> types = {FilterType::Parametric, FilterType::LowPass, FilterType::HighPass,
                                           FilterType::LowShelf, FilterType::HighShelf};
    for (const FilterType type : types) {
        EqUnit unit(3);
        unit.prepare(kEqRate, 512);
        // 1000 dB clamps to the +24 dB global maximum, which adds on top of whatever the bands do.
        unit.setGlobalGain(1000.0f);
        // The seed depends on the filter type, so each type sees its own noise. The same 512
        // frames feed every step for that type.
        AudioBuffer noise = makeWhiteNoise(512, 1.0f, static_cast<unsigned>(type) + 1);
        float peak = 0.0f;
        // Every block moves to another combination, so the ramps sweep across the extremes too.
        for (std::size_t step = 0; step < frequencies.size() * gains.size() * bandwidths.size(); ++step) {
            for (int band = 0; band < 3; ++band) {
                unit.setFilterType(band, type);
                unit.setFrequency(band,
                                  frequencies[(step + static_cast<std::size_t>(band)) % frequencies.size()]);
                unit.setGain(band, gains[step % gains.size()]);
                unit.setBandwidth(band, bandwidths[step % bandwidths.size()]);
            }
            AudioBuffer block = noise;
            // 128-frame blocks split each 512-frame step into four process calls, so ramps carry
            // on across calls within a step.
            processInBlocks(unit, block, 128);
            for (int c = 0; c < 2; ++c) {
                ASSERT_TRUE(allFinite(block.channel(c), 512)) << static_cast<int>(type) << " step " << step;
            }
            peak = std::max(peak, block.peakMagnitude());
        }
        // Three bands and the global gain at +24 dB each: 96 dB is the most any setting may add,
        // and noise peaks only a little above its level.
        const float loudest = std::pow(10.0f, 96.0f / 20.0f);
        EXPECT_LT(peak, 4.0f * loudest) << static_cast<int>(type);
    }
}

// One parameterised change: a name that becomes the test suffix, a setup run before any audio, and
// the change applied partway through the sine.
struct EqChange {
    std::string name;
    std::function<void(EqUnit&)> before;
    std::function<void(EqUnit&)> change;
};

class EqChangeTest : public ::testing::TestWithParam<EqChange> {};

// A setting that jumps in the middle of a sine glides: the largest sample-to-sample
// step stays close to that of the steady signal before and after the change.
TEST_P(EqChangeTest, AbruptChangeDoesNotClick) {
    const EqChange& c = GetParam();
    EqUnit unit(1);
    unit.prepare(kEqRate, 512);
    c.before(unit);
    // The run is 66150 frames (1.5 s). The change lands at frame 22173, which is 123 frames past
    // half a second, so it falls inside a 256-frame block instead of on a block edge.
    const FrameCount frames = 3 * 44100 / 2;
    const FrameCount changeAt = 44100 / 2 + 123;
    AudioBuffer buffer = makeSine(150.0, 0.5f, frames);
    processWithChangeAt(
        unit, buffer, changeAt, [&] { c.change(unit); }, 256);
    const float* out = buffer.channel(0);
    const auto change = static_cast<std::size_t>(changeAt);
    // The reference before the change skips the first 4410 frames (100 ms), so the filter's
    // start-up does not count.
    const float steadyBefore = largestSampleStep(out, 4410, change);
    // The reference after the change starts 22050 frames (0.5 s) later, when any glide has ended,
    // and runs to the end of the buffer.
    const float steadyAfter = largestSampleStep(out, change + 22050, static_cast<std::size_t>(frames));
    // The window around the change starts 10 frames early and spans the half second a glide may
    // take. Its largest step must stay within 10% of the larger steady step.
    const float around = largestSampleStep(out, change - 10, change + 22050);
    EXPECT_LT(around, 1.1f * std::max(steadyBefore, steadyAfter))
        << "before " << steadyBefore << " after " << steadyAfter;
}

// The last lambda returns each case's name as the test suffix, so every name must be a unique
// identifier. The cases cover frequency sweeps, gain jumps, a type switch, leaving bypass and a 52
// dB global-gain jump.
INSTANTIATE_TEST_SUITE_P(
    Changes, EqChangeTest,
    ::testing::Values(EqChange{"LowPassFrom20kTo200",
                               [](EqUnit& u) {
                                   u.setFilterType(0, FilterType::LowPass);
                                   u.setFrequency(0, 20000.0f);
                               },
                               [](EqUnit& u) { u.setFrequency(0, 200.0f); }},
                      EqChange{"ParametricFrequencyAwayFromTheTone",
                               [](EqUnit& u) {
                                   u.setFrequency(0, 150.0f);
                                   u.setGain(0, 12.0f);
                                   u.setBandwidth(0, 1.0f);
                               },
                               [](EqUnit& u) { u.setFrequency(0, 2000.0f); }},
                      EqChange{"ParametricGainFromZero", [](EqUnit& u) { u.setFrequency(0, 150.0f); },
                               [](EqUnit& u) { u.setGain(0, 12.0f); }},
                      EqChange{"LowShelfGainFromPlus24ToMinus24",
                               [](EqUnit& u) {
                                   u.setFilterType(0, FilterType::LowShelf);
                                   u.setGain(0, 24.0f);
                               },
                               [](EqUnit& u) { u.setGain(0, -24.0f); }},
                      EqChange{"TypeFromHighPassToLowShelf",
                               [](EqUnit& u) {
                                   u.setFilterType(0, FilterType::HighPass);
                                   u.setFrequency(0, 2000.0f);
                                   // The gain has no effect on the high-pass, so switching the
                                   // type to a low shelf suddenly brings in a 12 dB shelf at 2
                                   // kHz.
                                   u.setGain(0, 12.0f);
                               },
                               [](EqUnit& u) { u.setFilterType(0, FilterType::LowShelf); }},
                      EqChange{"BypassOff",
                               [](EqUnit& u) {
                                   u.setFilterType(0, FilterType::HighPass);
                                   u.setFrequency(0, 1000.0f);
                                   u.setBypass(0, true);
                               },
                               [](EqUnit& u) { u.setBypass(0, false); }},
                      EqChange{"GlobalGain", [](EqUnit& u) { u.setGlobalGain(-40.0f); },
                               [](EqUnit& u) { u.setGlobalGain(12.0f); }}),
    [](const ::testing::TestParamInfo<EqChange>& info) { return info.param.name; });

} // namespace
