/*
 * Computes every pad sound and the metronome click from a formula instead of loading a file. Each
 * generator gives makeBuffer a fixed frame count and a lambda. makeBuffer calls the lambda once
 * per frame with the index i and the time t = i / sampleRate, then writes the same float into both
 * channels of a new shared AudioBuffer. The helpers envelope and voice fix which steps run in
 * double and where values narrow to float, because changing that order changes the samples. Every
 * call builds a fresh buffer.
 */
#include "Vorlix/model/VorlixSampleBuffers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlix {

namespace {

constexpr double pi = std::numbers::pi;

// Envelope exp(-k t) in double, then narrowed.
float envelope(double k, double t) {
    // At t = 0 this is exactly 1; with k = 14 (the kick) it falls to about 0.25 after 0.1 s.
    return static_cast<float>(std::exp(-k * t));
}

// The usual voice: (S × E) × L in single precision.
float voice(double signal, float env, float level) {
    // The signal is narrowed before anything else, then multiplied by the envelope and then by the
    // level, each product in float.
    return (static_cast<float>(signal) * env) * level;
}

} // namespace

VorlixSampleBuffers::Buffer VorlixSampleBuffers::makeBuffer(std::uint32_t frames,
                                                            const std::function<float(int, double)>& fill) {
    auto buffer = std::make_shared<audio::AudioBuffer>(2, static_cast<audio::FrameCount>(frames), sampleRate);
    float* left = buffer->channel(0);
    float* right = buffer->channel(1);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const float value = fill(static_cast<int>(i), t);
        left[i] = value;
        right[i] = value;
    }
    return buffer;
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::kick() {
    return makeBuffer(7938, [](int, double t) {
        // The pitch sweeps down from 98 Hz at t = 0 toward 58 Hz, reaching about 60 Hz by t = 0.1
        // s; the sine takes f × t with the current f rather than an accumulated phase.
        const double f = 58.0 + 40.0 * std::exp(-30.0 * t);
        return voice(std::sin(2.0 * pi * f * t), envelope(14.0, t), 0.95f);
    });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::snare() {
    return makeBuffer(6174, [](int i, double t) {
        const float env = envelope(18.0, t);
        const double tone = 0.35 * std::sin(2.0 * pi * 220.0 * t);
        const double index = static_cast<double>(i);
        // Pseudo-noise built from sines of the frame index, so the snare comes out identical on
        // every call; tone and noise are summed in float before the envelope instead of going
        // through voice.
        const float noise =
            static_cast<float>(std::sin(17.3 * index) * std::cos(3.1 * index + 400.0 * t)) * 0.65f;
        return ((static_cast<float>(tone) + noise) * env) * 0.7f;
    });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::hiHat() {
    return makeBuffer(2646, [](int, double t) {
        const double signal = std::sin(2.0 * pi * 8000.0 * t) + 0.5 * std::sin(2.0 * pi * 12000.0 * t);
        return voice(signal, envelope(70.0, t), 0.12f);
    });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::clap() {
    return makeBuffer(4410, [](int i, double t) {
        return voice(std::sin(11.7 * static_cast<double>(i) + 900.0 * t), envelope(35.0, t), 0.45f);
    });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::bassNote() {
    return makeBuffer(
        9702, [](int, double t) { return voice(std::sin(2.0 * pi * 82.0 * t), envelope(6.0, t), 0.5f); });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::riser() {
    return makeBuffer(19845, [](int, double t) {
        // The pitch climbs linearly from 400 Hz at t = 0 to 3200 Hz at t = 0.45 s; the envelope
        // ramps up until t = 1/6 s, holds at 1, and decays from t = 0.35 s.
        const double f = 400.0 + (t / 0.45) * 2800.0;
        const double attack = std::min(6.0 * t, 1.0);
        const double release = std::max(0.0, t - 0.35);
        const auto env = static_cast<float>(attack * std::exp(-8.0 * release));
        return voice(std::sin(2.0 * pi * f * t), env, 0.22f);
    });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::chop() {
    return makeBuffer(
        2205, [](int, double t) { return voice(std::sin(2.0 * pi * 1400.0 * t), envelope(90.0, t), 0.4f); });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::airhorn() {
    // One frame short of 0.35 s, as the horn has always been.
    return makeBuffer(15434, [](int, double t) {
        const double f1 = 440.0 + 30.0 * std::sin(30.0 * t);
        const double f2 = 880.0 + 20.0 * std::sin(40.0 * t);
        const double signal = 0.55 * std::sin(2.0 * pi * f1 * t) + 0.45 * std::sin(2.0 * pi * f2 * t);
        return voice(signal, envelope(4.0, t), 0.18f);
    });
}

VorlixSampleBuffers::Buffer VorlixSampleBuffers::beatTick() {
    return makeBuffer(1323, [](int, double t) {
        return voice(std::sin(2.0 * pi * 1200.0 * t), envelope(120.0, t), 0.35f);
    });
}

} // namespace vorlix
