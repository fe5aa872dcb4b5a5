/*
 * Tests DistortionUnit at 44100 Hz with its default character and with every factory preset. The
 * cases cover setter clamping, exact output when fully dry, added harmonics and bounded peaks
 * under drive, level and band shape for particular characters, and that the characters differ from
 * one another. They also cover silence after reset and changes of parameter or preset without
 * clicks. makeUnit builds each unit, and processInBlocks runs a buffer through it in place. The
 * checks then measure the processed buffer with toneAmplitude, rms and largestSampleStep.
 */
#include "audio/units/DistortionUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using vorlix::audio::AudioBuffer;
using vorlix::audio::DistortionUnit;
using vorlix::audio::FrameCount;
using DistortionPreset = DistortionUnit::Preset;
using namespace vorlix::test;

namespace {

constexpr double kDistortionRate = 44100.0;
constexpr float kDistortionNaN = std::numeric_limits<float>::quiet_NaN();

// Casts each index from 0 to kPresetCount − 1 to the enum, so the parameterised tests cover
// exactly that range of presets.
std::vector<DistortionPreset> distortionPresets() {
    std::vector<DistortionPreset> presets;
    for (int index = 0; index < DistortionUnit::kPresetCount; ++index) {
        presets.push_back(static_cast<DistortionPreset>(index));
    }
    return presets;
}

// The unit with a preset (or its default character), fully wet unless told otherwise.
std::unique_ptr<DistortionUnit> makeUnit(std::optional<DistortionPreset> preset, float preGain = -6.0f,
                                         float mix = 100.0f) {
    // The unit is prepared before any preset loads, and without a preset it keeps its default
    // character. The mix default here is 100, not the unit's own default of 50.
    auto unit = std::make_unique<DistortionUnit>();
    unit->prepare(kDistortionRate, 512);
    if (preset) {
        unit->loadFactoryPreset(*preset);
    }
    unit->setPreGain(preGain);
    unit->setWetDryMix(mix);
    return unit;
}

// Total harmonic distortion of a processed sine of `fundamental` Hz, from harmonics 2 to 10.
double harmonicDistortion(const float* samples, std::size_t count, double fundamental) {
    // Sums the power of harmonics 2 to 10 and divides its square root by the fundamental's
    // amplitude. For example, a fundamental of 1 with only a 3rd harmonic of 0.1 gives 0.1, that
    // is 10 %. At 441 Hz the 10th harmonic is 4410 Hz, far below half the sample rate.
    double harmonics = 0.0;
    for (int k = 2; k <= 10; ++k) {
        const double amplitude = toneAmplitude(samples, count, k * fundamental);
        harmonics += amplitude * amplitude;
    }
    return std::sqrt(harmonics) / toneAmplitude(samples, count, fundamental);
}

TEST(DistortionUnitTest, SettersClampIgnoreNonFiniteValuesAndPresetsLeaveGainAndMixAlone) {
    DistortionUnit unit;
    // The defaults are no preset, -6 dB pre-gain and a 50 % mix.
    EXPECT_FALSE(unit.preset().has_value());
    EXPECT_FLOAT_EQ(unit.preGain(), -6.0f);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 50.0f);

    unit.setPreGain(12.0f);
    unit.setPreGain(kDistortionNaN);
    unit.setPreGain(std::numeric_limits<float>::infinity());
    // Non-finite pre-gain is ignored. Finite pre-gain clamps to [-80, 20] dB, and the mix, tested
    // below, clamps to [0, 100].
    EXPECT_FLOAT_EQ(unit.preGain(), 12.0f);
    unit.setPreGain(40.0f);
    EXPECT_FLOAT_EQ(unit.preGain(), 20.0f);
    unit.setPreGain(-200.0f);
    EXPECT_FLOAT_EQ(unit.preGain(), -80.0f);

    unit.setWetDryMix(30.0f);
    unit.setWetDryMix(kDistortionNaN);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 30.0f);
    unit.setWetDryMix(-1.0f);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 0.0f);
    unit.setWetDryMix(101.0f);
    EXPECT_FLOAT_EQ(unit.wetDryMix(), 100.0f);

    unit.setPreGain(-10.0f);
    unit.setWetDryMix(70.0f);
    // Each preset replaces only the character; the pre-gain and mix set before loading are kept.
    for (const DistortionPreset preset : {DistortionPreset::MultiBrokenSpeaker, DistortionPreset::SpeechWaves,
                                          DistortionPreset::DrumsBitBrush}) {
        unit.loadFactoryPreset(preset);
        EXPECT_EQ(unit.preset(), preset);
        EXPECT_FLOAT_EQ(unit.preGain(), -10.0f);
        EXPECT_FLOAT_EQ(unit.wetDryMix(), 70.0f);
    }
    // Loading the enum value 22 is expected to be ignored, so the last loaded preset stays
    // current.
    unit.loadFactoryPreset(static_cast<DistortionPreset>(22));
    EXPECT_EQ(unit.preset(), DistortionPreset::DrumsBitBrush);
}

TEST(DistortionUnitTest, FullyDryIsTransparentWhateverThePreset) {
    // The default character, nullopt, is tested alongside every preset.
    std::vector<std::optional<DistortionPreset>> characters = {std::nullopt};
    for (const DistortionPreset preset : distortionPresets()) {
        characters.emplace_back(preset);
    }
    for (const auto& character : characters) {
        // Even at the maximum 20 dB pre-gain, a 0 % mix must return the input exactly.
        auto unit = makeUnit(character, 20.0f, 0.0f);
        AudioBuffer buffer = makeWhiteNoise(4096, 1.0f);
        const AudioBuffer input = buffer;
        processInBlocks(*unit, buffer);
        // The message labels the default character as -1 and each preset by its enum value.
        EXPECT_EQ(firstDifference(buffer, input), -1) << (character ? static_cast<int>(*character) : -1);
    }
}

struct DriveCase {
    std::optional<DistortionPreset> preset;
    float preGain;
    int channels;
};

class DistortionDriveTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DistortionDriveTest, FullScaleSineGainsHarmonicsAndStaysBounded) {
    const DriveCase& c = GetParam();
    auto unit = makeUnit(c.preset, c.preGain);
    // 441 Hz: a whole number of periods in every window.
    AudioBuffer buffer = makeSine(441.0, 1.0f, 44100, c.channels);
    processInBlocks(*unit, buffer);
    for (int channel = 0; channel < c.channels; ++channel) {
        // Only the second half is measured, so the unit has half a second to settle. Harmonics 2
        // to 10 must add more than 1 % distortion.
        const float* settled = buffer.channel(channel) + 22050;
        EXPECT_GT(harmonicDistortion(settled, 22050, 441.0), 0.01) << "channel " << channel;
        ASSERT_TRUE(allFinite(buffer.channel(channel), 44100));
    }
    // However hard the sine is driven, no output sample may exceed magnitude 2.
    EXPECT_LE(buffer.peakMagnitude(), 2.0f);
}

// The cases cover the default character at both pre-gain ends, a mono buffer, and several presets
// at different pre-gains.
INSTANTIATE_TEST_SUITE_P(Drives, DistortionDriveTest,
                         ::testing::Values(DriveCase{std::nullopt, -6.0f, 2},
                                           DriveCase{std::nullopt, 20.0f, 2},
                                           DriveCase{std::nullopt, -6.0f, 1},
                                           DriveCase{DistortionPreset::MultiBrokenSpeaker, -6.0f, 2},
                                           DriveCase{DistortionPreset::MultiDistortedCubed, 20.0f, 2},
                                           DriveCase{DistortionPreset::MultiDistortedSquared, 20.0f, 1},
                                           DriveCase{DistortionPreset::MultiDistortedFunk, 0.0f, 2}));

TEST(DistortionUnitTest, DefaultCharacterKeepsAModerateSignalNearItsLevel) {
    for (const float mix : {100.0f, 50.0f}) {
        // Both fully wet and at half mix, a -12 dBFS 1 kHz sine must come out within 1.5 dB of its
        // input level.
        auto unit = makeUnit(std::nullopt, -6.0f, mix);
        constexpr float kAmplitude = 0.25f; // -12 dBFS
        AudioBuffer buffer = makeSine(1000.0, kAmplitude, 44100);
        processInBlocks(*unit, buffer);
        const double level = toneAmplitude(buffer.channel(0) + 22050, 22050, 1000.0);
        // The level in dB relative to the input: 0.25 out gives 0 dB, and 0.21 out gives about
        // -1.5 dB.
        EXPECT_NEAR(20.0 * std::log10(level / kAmplitude), 0.0, 1.5) << mix;
    }
}

TEST(DistortionUnitTest, BrokenSpeakerLosesTheLowsAndHighs) {
    const auto level = [](double frequency) {
        auto unit = makeUnit(DistortionPreset::MultiBrokenSpeaker);
        AudioBuffer buffer = makeSine(frequency, 0.25f, 44100);
        processInBlocks(*unit, buffer);
        return toneAmplitude(buffer.channel(0) + 22050, 22050, frequency);
    };
    // 1 kHz is the reference. Each tone is measured alone, in a fresh unit, over the second half
    // of one second.
    const double middle = level(1000.0);
    EXPECT_LT(level(60.0), middle / 4.0);    // at least 12 dB down
    EXPECT_LT(level(12000.0), middle / 4.0); // at least 12 dB down
}

class DistortionPresetTest : public ::testing::TestWithParam<DistortionPreset> {};

TEST_P(DistortionPresetTest, LoudNoiseStaysFiniteAndBoundedAndIsChanged) {
    // Two seconds of seeded full-scale noise, fully wet, with the maximum 20 dB pre-gain.
    auto unit = makeUnit(GetParam(), 20.0f);
    AudioBuffer buffer = makeWhiteNoise(2 * 44100, 1.0f, 3);
    const AudioBuffer input = buffer;
    processInBlocks(*unit, buffer);
    std::vector<float> difference(static_cast<std::size_t>(buffer.frameCount()));
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(allFinite(buffer.channel(c), difference.size()));
        for (std::size_t i = 0; i < difference.size(); ++i) {
            difference[i] = buffer.channel(c)[i] - input.channel(c)[i];
        }
        // On each channel the RMS of output minus input must exceed 0.05, so the preset measurably
        // changes the noise.
        EXPECT_GT(rms(difference), 0.05);
    }
    EXPECT_LE(buffer.peakMagnitude(), 2.0f);
}

TEST_P(DistortionPresetTest, SilenceAfterResetStaysSilent) {
    auto unit = makeUnit(GetParam(), 20.0f);
    AudioBuffer noise = makeWhiteNoise(20000, 1.0f);
    processInBlocks(*unit, noise);
    unit->reset();
    AudioBuffer silence(2, 20000);
    processInBlocks(*unit, silence);
    // Silence in must give exactly zero out after reset, with no tail left from the earlier noise.
    EXPECT_EQ(silence.peakMagnitude(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(AllPresets, DistortionPresetTest, ::testing::ValuesIn(distortionPresets()),
                         [](const ::testing::TestParamInfo<DistortionPreset>& info) {
                             // Tests are named DistortionPreset0, DistortionPreset1 and so on,
                             // after the enum value.
                             return "DistortionPreset" + std::to_string(static_cast<int>(info.param));
                         });

TEST(DistortionUnitTest, EveryPresetSoundsDifferent) {
    // A voice-like test signal: a low tone with an upper partial and some breath.
    AudioBuffer input = makeWhiteNoise(44100, 0.05f, 11);
    const AudioBuffer low = makeSine(180.0, 0.3f, 44100);
    const AudioBuffer high = makeSine(1270.0, 0.1f, 44100);
    for (int c = 0; c < 2; ++c) {
        for (FrameCount i = 0; i < input.frameCount(); ++i) {
            input.channel(c)[i] += low.channel(c)[i] + high.channel(c)[i];
        }
    }
    std::vector<std::optional<DistortionPreset>> characters = {std::nullopt};
    for (const DistortionPreset preset : distortionPresets()) {
        characters.emplace_back(preset);
    }
    std::vector<std::vector<float>> outputs;
    for (const auto& character : characters) {
        auto unit = makeUnit(character);
        AudioBuffer buffer = input;
        processInBlocks(*unit, buffer);
        // Keeps frames 22050 to 44099 of channel 0 for each character, after the first half
        // second.
        outputs.emplace_back(buffer.channel(0) + 22050, buffer.channel(0) + 44100);
    }
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            std::vector<float> difference(outputs[a].size());
            for (std::size_t i = 0; i < difference.size(); ++i) {
                difference[i] = outputs[a][i] - outputs[b][i];
            }
            // Every pair must differ by an RMS above 10 % of the louder one. For example, outputs
            // at 0.3 and 0.2 RMS need a difference above 0.03.
            EXPECT_GT(rms(difference), 0.1 * std::max(rms(outputs[a]), rms(outputs[b])))
                << "characters " << static_cast<int>(a) - 1 << " and " << static_cast<int>(b) - 1;
        }
    }
}

// Each case has a name for the test, sets a starting state through before, and applies change
// partway through the signal.
struct DistortionChange {
    std::string name;
    std::function<void(DistortionUnit&)> before;
    std::function<void(DistortionUnit&)> change;
};

class DistortionChangeTest : public ::testing::TestWithParam<DistortionChange> {};

TEST_P(DistortionChangeTest, ChangeDoesNotClick) {
    const DistortionChange& c = GetParam();
    auto unit = makeUnit(std::nullopt);
    c.before(*unit);
    // 22016 is 86 × 256, a multiple of the 256 passed to processWithChangeAt below.
    constexpr FrameCount kChangeAt = 22016;
    AudioBuffer buffer = makeSine(100.0, 0.25f, 2 * 44100);
    processWithChangeAt(
        *unit, buffer, kChangeAt, [&] { c.change(*unit); }, 256);
    const float* out = buffer.channel(0);
    // steadyBefore covers the half second before the change, and steadyAfter covers the whole
    // second second, when the new setting has long settled.
    const float steadyBefore = largestSampleStep(out, 1, kChangeAt);
    const float steadyAfter = largestSampleStep(out, 44100, 2 * 44100);
    // From one frame before the change to frame 44100, no step may exceed the larger steady step
    // by more than 20 %, which allows the level to move in either direction.
    EXPECT_LT(largestSampleStep(out, kChangeAt - 1, 44100), 1.2f * std::max(steadyBefore, steadyAfter))
        << "before " << steadyBefore << " after " << steadyAfter;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DistortionChangeTest,
    ::testing::Values(DistortionChange{"PreGainUp", [](DistortionUnit& u) { u.setPreGain(-40.0f); },
                                       [](DistortionUnit& u) { u.setPreGain(20.0f); }},
                      DistortionChange{"PreGainDown", [](DistortionUnit& u) { u.setPreGain(20.0f); },
                                       [](DistortionUnit& u) { u.setPreGain(-80.0f); }},
                      DistortionChange{"MixUp", [](DistortionUnit& u) { u.setWetDryMix(0.0f); },
                                       [](DistortionUnit& u) { u.setWetDryMix(100.0f); }},
                      DistortionChange{"MixDown", [](DistortionUnit& u) { u.setPreGain(10.0f); },
                                       [](DistortionUnit& u) { u.setWetDryMix(0.0f); }},
                      DistortionChange{"DistortionPreset", [](DistortionUnit&) {},
                                       [](DistortionUnit& u) {
                                           u.loadFactoryPreset(DistortionPreset::MultiDistortedCubed);
                                       }}),
    [](const ::testing::TestParamInfo<DistortionChange>& info) { return info.param.name; });

} // namespace
