/*
 * Checks the VorlixSampleBuffers sound generators against the formulas written out again in
 * reference(). A table pairs each generator with its exact frame count and a bound on its peak.
 * The first test walks the table to check each buffer's shape: stereo, 44.1 kHz, a silent first
 * frame and identical channels. The second compares chosen frames bit for bit with reference().
 * The last two check that two snare calls return distinct buffers holding equal samples, and that
 * makeBuffer hands its callback the frame index and the time in seconds.
 */
#include "Vorlix/model/VorlixSampleBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using vorlix::VorlixSampleBuffers;

namespace {

constexpr double pi = std::numbers::pi;

// The formulas, written out again here from the sound's definition, so a change of
// precision or order of operations in the generators shows.
float reference(const std::string& name, int i) {
    // Time in seconds of frame i. Frame 0 gives t = 0, and every formula below then yields exactly
    // 0, which is what the first test's silent-start check relies on.
    const double t = static_cast<double>(i) / 44100.0;
    // Decay envelope of rate k, cast to float before it scales the float signal. The casts mirror
    // single-precision steps so that results can match bit for bit.
    auto env = [&](double k) { return static_cast<float>(std::exp(-k * t)); };
    if (name == "kick") {
        // The kick's pitch starts at 98 Hz (58 + 40) at t = 0 and falls toward 58 Hz as exp(-30t)
        // decays.
        const double f = 58.0 + 40.0 * std::exp(-30.0 * t);
        return (static_cast<float>(std::sin(2.0 * pi * f * t)) * env(14.0)) * 0.95f;
    }
    if (name == "snare") {
        const double tone = 0.35 * std::sin(2.0 * pi * 220.0 * t);
        // The noise comes from sines of the frame index rather than from a random source, so it is
        // the same on every call and can be compared exactly.
        const float noise = static_cast<float>(std::sin(17.3 * i) * std::cos(3.1 * i + 400.0 * t)) * 0.65f;
        return ((static_cast<float>(tone) + noise) * env(18.0)) * 0.7f;
    }
    if (name == "hiHat") {
        const double s = std::sin(2.0 * pi * 8000.0 * t) + 0.5 * std::sin(2.0 * pi * 12000.0 * t);
        return (static_cast<float>(s) * env(70.0)) * 0.12f;
    }
    if (name == "clap") {
        return (static_cast<float>(std::sin(11.7 * i + 900.0 * t)) * env(35.0)) * 0.45f;
    }
    if (name == "bassNote") {
        return (static_cast<float>(std::sin(2.0 * pi * 82.0 * t)) * env(6.0)) * 0.5f;
    }
    if (name == "riser") {
        // The sweep rises 2800 Hz every 0.45 s from 400 Hz. Its envelope climbs linearly to 1 at t
        // = 1/6 s, holds, then decays once t passes 0.35 s.
        const double f = 400.0 + (t / 0.45) * 2800.0;
        const auto e = static_cast<float>(std::min(6.0 * t, 1.0) * std::exp(-8.0 * std::max(0.0, t - 0.35)));
        return (static_cast<float>(std::sin(2.0 * pi * f * t)) * e) * 0.22f;
    }
    if (name == "chop") {
        return (static_cast<float>(std::sin(2.0 * pi * 1400.0 * t)) * env(90.0)) * 0.4f;
    }
    if (name == "airhorn") {
        // Two partials near 440 Hz and 880 Hz, each with a slow wobble of its own, weighted 0.55
        // and 0.45.
        const double f1 = 440.0 + 30.0 * std::sin(30.0 * t);
        const double f2 = 880.0 + 20.0 * std::sin(40.0 * t);
        const double s = 0.55 * std::sin(2.0 * pi * f1 * t) + 0.45 * std::sin(2.0 * pi * f2 * t);
        return (static_cast<float>(s) * env(4.0)) * 0.18f;
    }
    // beatTick
    return (static_cast<float>(std::sin(2.0 * pi * 1200.0 * t)) * env(120.0)) * 0.35f;
}

// One table row: name selects the branch in reference(), make builds the buffer, frames is the
// exact length expected and largestMagnitude is an upper bound on the peak. For example, the
// hiHat's two sines sum to at most 1.5, and 1.5 × 0.12 = 0.18.
struct Generator {
    std::string name;
    std::function<VorlixSampleBuffers::Buffer()> make;
    int frames;
    float largestMagnitude;
};

const std::vector<Generator>& generators() {
    // A function-local static, so the table is built once on first use and shared by both
    // table-driven tests.
    static const std::vector<Generator> table = {
        {"kick", &VorlixSampleBuffers::kick, 7938, 0.95f},
        {"snare", &VorlixSampleBuffers::snare, 6174, 0.7f},
        {"hiHat", &VorlixSampleBuffers::hiHat, 2646, 0.18f},
        {"clap", &VorlixSampleBuffers::clap, 4410, 0.45f},
        {"bassNote", &VorlixSampleBuffers::bassNote, 9702, 0.5f},
        {"riser", &VorlixSampleBuffers::riser, 19845, 0.22f},
        {"chop", &VorlixSampleBuffers::chop, 2205, 0.4f},
        {"airhorn", &VorlixSampleBuffers::airhorn, 15434, 0.18f},
        {"beatTick", &VorlixSampleBuffers::beatTick, 1323, 0.35f},
    };
    return table;
}

} // namespace

TEST(VorlixSampleBuffers, EachSoundHasItsLengthSilentStartEqualChannelsAndBounds) {
    for (const Generator& generator : generators()) {
        SCOPED_TRACE(generator.name);
        auto buffer = generator.make();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->frameCount(), generator.frames);
        EXPECT_EQ(buffer->channelCount(), 2);
        EXPECT_EQ(buffer->sampleRate(), 44100.0);
        // t = 0 at frame 0 makes every formula exactly zero there.
        EXPECT_EQ(buffer->channel(0)[0], 0.0f);
        for (int i = 0; i < generator.frames; ++i) {
            ASSERT_EQ(buffer->channel(0)[i], buffer->channel(1)[i]) << "frame " << i;
        }
        EXPECT_LE(buffer->peakMagnitude(), generator.largestMagnitude);
        // A positive peak proves the buffer is not all silence.
        EXPECT_GT(buffer->peakMagnitude(), 0.0f);
    }
}

TEST(VorlixSampleBuffers, SamplesFollowTheFormulaExactly) {
    for (const Generator& generator : generators()) {
        SCOPED_TRACE(generator.name);
        auto buffer = generator.make();
        // Frames are sampled from the start, through 441 (t = 0.01 s), to the middle and the last
        // frame. The bounds check guards the fixed indices against a sound shorter than 1001
        // frames; every sound in the table is longer than that.
        for (int i : {1, 2, 7, 100, 441, 1000, generator.frames / 2, generator.frames - 1}) {
            if (i < generator.frames) {
                // An exact float comparison, so any change in precision or in the order of
                // operations fails here.
                EXPECT_EQ(buffer->channel(0)[i], reference(generator.name, i)) << "frame " << i;
            }
        }
    }
}

TEST(VorlixSampleBuffers, TwoCallsGiveEqualSamplesInNewBuffers) {
    auto first = VorlixSampleBuffers::snare();
    auto second = VorlixSampleBuffers::snare();
    // Distinct pointers show each call allocates its own buffer rather than returning a shared
    // one.
    EXPECT_NE(first.get(), second.get());
    for (int i = 0; i < first->frameCount(); ++i) {
        ASSERT_EQ(first->channel(0)[i], second->channel(0)[i]);
    }
}

TEST(VorlixSampleBuffers, MakeBufferPassesIndexAndTime) {
    // With i = 3 the callback gets t = 3 / 44100, so t × 44100 ≈ 3 and the sample is 3 + 3 × 10 =
    // 33. FLOAT_EQ absorbs the rounding in t.
    auto buffer = VorlixSampleBuffers::makeBuffer(
        5, [](int i, double t) { return static_cast<float>(i) + static_cast<float>(t * 44100.0) * 10.0f; });
    ASSERT_EQ(buffer->frameCount(), 5);
    // Reading channel 1 shows that the callback's value is written to both channels.
    EXPECT_FLOAT_EQ(buffer->channel(1)[3], 33.0f);
    // A zero-frame request still returns a buffer, one with no frames.
    EXPECT_EQ(VorlixSampleBuffers::makeBuffer(0, [](int, double) { return 1.0f; })->frameCount(), 0);
}
