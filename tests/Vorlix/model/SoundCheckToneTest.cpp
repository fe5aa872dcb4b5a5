#include "Vorlix/support/ModelFixture.h"
#include "support/FailingOutputDevice.h"

#include "audio/nodes/PlayerNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

using namespace vorlix;
using vorlix::test::ModelFixture;

// Counts allocations of one exact size made on the thread that armed the count,
// to see whether a call builds the beep's samples.
namespace {
thread_local bool countingAllocations = false;
thread_local std::size_t countedSize = 0;
thread_local int countedAllocations = 0;
} // namespace

void* operator new(std::size_t size) {
    if (countingAllocations && size == countedSize) {
        ++countedAllocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

constexpr audio::FrameCount beepFrames = 15434;

// The beep's sample at frame i, from its definition: sin(2π·440·t) and exp(−4t)
// taken in double, narrowed, then (s × 0.35) × e in single precision.
float beepSample(audio::FrameCount i) {
    const double t = static_cast<double>(i) / 44100.0;
    const auto s = static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t));
    const auto e = static_cast<float>(std::exp(-4.0 * t));
    return s * 0.35f * e;
}

// What the desk sends out for frame i of a beep: the player's volume, then the master's.
float beepOutput(audio::FrameCount i, double masterVolume) {
    const auto player = static_cast<float>(std::min(1.2, masterVolume * 0.5));
    return beepSample(i) * player * static_cast<float>(masterVolume);
}

float peak(const audio::AudioBuffer& buffer, audio::FrameCount begin, audio::FrameCount end) {
    float result = 0.0f;
    for (int channel = 0; channel < buffer.channelCount(); ++channel) {
        for (audio::FrameCount i = begin; i < end; ++i) {
            result = std::max(result, std::fabs(buffer.channel(channel)[i]));
        }
    }
    return result;
}

// Checks `beeps` beeps back to back from frame 0, then silence to the end.
void expectBeeps(const audio::AudioBuffer& out, int beeps, double masterVolume) {
    ASSERT_GE(out.frameCount(), beeps * beepFrames);
    int mismatches = 0;
    for (audio::FrameCount i = 0; i < out.frameCount(); ++i) {
        const float expected = i < beeps * beepFrames ? beepOutput(i % beepFrames, masterVolume) : 0.0f;
        for (int channel = 0; channel < 2; ++channel) {
            if (std::fabs(out.channel(channel)[i] - expected) > 1e-6f && ++mismatches <= 5) {
                ADD_FAILURE() << "frame " << i << " channel " << channel << ": " << out.channel(channel)[i]
                              << " instead of " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

TEST(SoundCheckTone, IsAFadingBeepOf15434FramesAt440Hz) {
    ModelFixture desk;
    desk.model->playSoundCheckTone();
    const audio::AudioBuffer out = desk.render(beepFrames + 4096);
    expectBeeps(out, 1, 0.9);

    // The envelope falls from 0.35 to 0.35·e^−1.4 ≈ 0.086 and stops there without a fade.
    const float gain = 0.45f * 0.9f;
    EXPECT_NEAR(peak(out, 0, 101) / gain, 0.35f, 0.002f);
    EXPECT_NEAR(peak(out, beepFrames - 101, beepFrames) / gain, 0.35 * std::exp(-1.4), 0.001);
    EXPECT_GT(peak(out, beepFrames - 101, beepFrames) / gain, 0.08f);
    EXPECT_EQ(peak(out, beepFrames, out.frameCount()), 0.0f);
    // 440 Hz: two zero crossings per cycle over 0.35 s.
    int crossings = 0;
    for (audio::FrameCount i = 1; i < beepFrames; ++i) {
        crossings += (out.channel(0)[i - 1] < 0.0f) != (out.channel(0)[i] < 0.0f) ? 1 : 0;
    }
    EXPECT_NEAR(crossings, 2 * 440 * 0.35, 2);
}

TEST(SoundCheckTone, PlayerVolumeFollowsTheMasterUpToItsCap) {
    struct Case {
        double masterVolume;
        float playerVolume;
    };
    const Case cases[] = {{0.9, 0.45f}, {0.0, 0.0f}, {1.0, 0.5f}, {2.2, 1.1f}, {2.4, 1.2f}, {3.0, 1.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masterVolume);
        ModelFixture desk;
        desk.model->masterVolume = c.masterVolume;
        desk.model->playSoundCheckTone();
        EXPECT_FLOAT_EQ(desk.model->audioNodes().testTonePlayer->volume(), c.playerVolume);
        const audio::AudioBuffer out = desk.render(beepFrames + 512);
        expectBeeps(out, 1, c.masterVolume);
        if (c.masterVolume == 0.0) {
            EXPECT_EQ(peak(out, 0, out.frameCount()), 0.0f);
        }
    }
}

TEST(SoundCheckTone, VolumeIsSetAgainAtEveryCall) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.playSoundCheckTone();
    EXPECT_FLOAT_EQ(model.audioNodes().testTonePlayer->volume(), 0.45f);
    model.masterVolume = 0.4;
    model.playSoundCheckTone();
    EXPECT_FLOAT_EQ(model.audioNodes().testTonePlayer->volume(), 0.2f);
}

TEST(SoundCheckTone, BypassesTheEffectsRack) {
    // Every rack control at an extreme; only the master level may change the beep.
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.masterVolume = 0.6;
    // A first beep brings the player's level to where the compared beeps need it
    // (a level change glides over 10 ms).
    model.playSoundCheckTone();
    desk.render(beepFrames + 512);
    model.reverbMix = 1.0;
    model.delayMix = 1.0;
    model.delayFeedback = 0.95;
    model.distortionMix = 1.0;
    model.filterCutoff = 0.01;
    model.masterToneLiftDB = 6.0;
    model.lowShelfGain = 12.0;
    model.highShelfGain = -12.0;
    model.pitchShift = 0.5;
    model.padsBusLevel = 0.0;
    for (double postFX : {1.5, 0.0}) {
        SCOPED_TRACE(postFX);
        model.postFXGain = postFX;
        model.applyMixLevels();
        desk.render(2048); // lets every level ramp settle
        model.playSoundCheckTone();
        expectBeeps(desk.render(beepFrames + 2048), 1, 0.6);
    }
}

TEST(SoundCheckTone, QuickCallsQueueBeepsOneAfterAnother) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    for (int i = 0; i < 3; ++i) {
        model.playSoundCheckTone();
    }
    EXPECT_EQ(model.audioNodes().testTonePlayer->queuedItemCount(), 3);
    const audio::AudioBuffer out = desk.render(3 * beepFrames + 4096);
    expectBeeps(out, 3, 0.9);
    EXPECT_NEAR(static_cast<double>(3 * beepFrames) / 44100.0, 1.05, 0.001);
}

TEST(SoundCheckTone, BuildsTheBeepOnceAndReusesIt) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    countedSize = 2 * beepFrames * sizeof(float);
    countedAllocations = 0;
    countingAllocations = true;
    model.playSoundCheckTone();
    const int firstCall = countedAllocations;
    model.playSoundCheckTone();
    model.playSoundCheckTone();
    countingAllocations = false;
    EXPECT_EQ(firstCall, 1);
    EXPECT_EQ(countedAllocations, 1);
    expectBeeps(desk.render(3 * beepFrames + 512), 3, 0.9);
}

TEST(SoundCheckTone, DoesNothingHarmfulWhenTheOutputCannotStart) {
    QTemporaryDir documents;
    VorlixViewModel::Environment environment;
    environment.makeOutputDevice = [] { return std::make_unique<test::FailingOutputDevice>(); };
    environment.clock = std::make_shared<test::ManualClock>();
    environment.documentsFolder = documents.path();
    VorlixViewModel model(std::move(environment));
    model.playSoundCheckTone();
    model.playSoundCheckTone();
    EXPECT_FALSE(model.audioNodes().testTonePlayer->isPlaying());
}
