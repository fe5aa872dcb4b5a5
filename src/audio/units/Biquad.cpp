/*
 * Designs second-order sections with the cookbook formulas and runs them in place over one or two
 * channels. Each design clamps its frequency in angleOf and divides by a0 in normalised, leaving
 * five coefficients. processBiquadCascade runs a chain in groups of up to three sections, each
 * group filtering the whole block from local copies of coefficients and state; stereo uses a
 * two-lane double vector. processBiquadGlide instead steps one section's coefficients linearly,
 * sample by sample.
 */
#include "audio/units/Biquad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vorlix::audio {

namespace {

struct Angle {
    double cosine;
    double sine;
};

// Keeps the design away from 0 Hz and Nyquist, where the formulas degenerate.
Angle angleOf(double sampleRate, double frequency) {
    // For example, 30 kHz at a 48 kHz rate gives 0.625 and is held at 0.4999, and 0 Hz is raised
    // to 1e-6.
    const double normalised = std::clamp(frequency / sampleRate, 1e-6, 0.4999);
    const double omega = 2.0 * std::numbers::pi * normalised;
    return {std::cos(omega), std::sin(omega)};
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    // Dividing every term by a0 makes a0 equal 1, so processSample never needs it.
    const double inverse = 1.0 / a0;
    return {b0 * inverse, b1 * inverse, b2 * inverse, a1 * inverse, a2 * inverse};
}

double shelfAmplitude(double gainDb) {
    // This is the square root of the linear gain, as the shelf and peaking formulas expect: +12 dB
    // gives about 2.0.
    return std::pow(10.0, gainDb / 40.0);
}

} // namespace

BiquadCoefficients BiquadCoefficients::lowPass(double sampleRate, double frequency, double q) noexcept {
    const Angle w = angleOf(sampleRate, frequency);
    const double alpha = w.sine / (2.0 * q);
    // At 0 Hz the numerator sums to 2(1 - cos) and the denominator to 1 + alpha - 2cos + 1 -
    // alpha, the same value, so the pass band has unity gain.
    const double b1 = 1.0 - w.cosine;
    return normalised(0.5 * b1, b1, 0.5 * b1, 1.0 + alpha, -2.0 * w.cosine, 1.0 - alpha);
}

BiquadCoefficients BiquadCoefficients::highPass(double sampleRate, double frequency, double q) noexcept {
    const Angle w = angleOf(sampleRate, frequency);
    const double alpha = w.sine / (2.0 * q);
    // With b1 = -(1 + cos), the response at Nyquist is b0 - b1 + b2 = 2(1 + cos), equal to the
    // denominator there, so the high end passes at unity.
    const double b1 = -(1.0 + w.cosine);
    return normalised(-0.5 * b1, b1, -0.5 * b1, 1.0 + alpha, -2.0 * w.cosine, 1.0 - alpha);
}

BiquadCoefficients BiquadCoefficients::peaking(double sampleRate, double frequency, double q,
                                               double gainDb) noexcept {
    const Angle w = angleOf(sampleRate, frequency);
    const double a = shelfAmplitude(gainDb);
    const double alpha = w.sine / (2.0 * q);
    return normalised(1.0 + alpha * a, -2.0 * w.cosine, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * w.cosine,
                      1.0 - alpha / a);
}

BiquadCoefficients BiquadCoefficients::lowShelf(double sampleRate, double frequency, double gainDb) noexcept {
    const Angle w = angleOf(sampleRate, frequency);
    const double a = shelfAmplitude(gainDb);
    // Slope 1 turns the cookbook's square-root term into the square root of 2, so 2·sqrt(A)·alpha
    // reduces to this. At 0 dB, A is 1 and minus is 0, so numerator and denominator match and the
    // filter is an identity.
    const double twoRootAAlpha = std::sqrt(a) * w.sine * std::numbers::sqrt2;
    const double plus = a + 1.0;
    const double minus = a - 1.0;
    return normalised(a * (plus - minus * w.cosine + twoRootAAlpha), 2.0 * a * (minus - plus * w.cosine),
                      a * (plus - minus * w.cosine - twoRootAAlpha), plus + minus * w.cosine + twoRootAAlpha,
                      -2.0 * (minus + plus * w.cosine), plus + minus * w.cosine - twoRootAAlpha);
}

BiquadCoefficients BiquadCoefficients::highShelf(double sampleRate, double frequency,
                                                 double gainDb) noexcept {
    const Angle w = angleOf(sampleRate, frequency);
    const double a = shelfAmplitude(gainDb);
    const double twoRootAAlpha = std::sqrt(a) * w.sine * std::numbers::sqrt2;
    const double plus = a + 1.0;
    const double minus = a - 1.0;
    return normalised(a * (plus + minus * w.cosine + twoRootAAlpha), -2.0 * a * (minus + plus * w.cosine),
                      a * (plus + minus * w.cosine - twoRootAAlpha), plus - minus * w.cosine + twoRootAAlpha,
                      2.0 * (minus - plus * w.cosine), plus - minus * w.cosine - twoRootAAlpha);
}

double BiquadCoefficients::qFromBandwidth(double octaves) noexcept {
    // One octave gives sinh(ln2/2) of about 0.354, so Q is about 1.41; wider bands give lower Q.
    return 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * octaves));
}

namespace {

// Sections in series on one channel.
template <int Sections>
void runMono(const BiquadCoefficients* const* sections, BiquadState* const* states, float* samples,
             int frames) {
    // Local copies let the compiler keep coefficients and state out of memory for the whole block,
    // and the states are stored back once at the end. Mono uses the channel-0 entries, states[2k].
    std::array<BiquadCoefficients, Sections> c;
    std::array<BiquadState, Sections> state;
    for (int k = 0; k < Sections; ++k) {
        c[k] = *sections[k];
        state[k] = *states[2 * k];
    }
    // Fully unrolled, so that every state lives in a register rather than in memory.
    for (int i = 0; i < frames; ++i) {
        double x = samples[i];
#pragma GCC unroll 4
        for (int k = 0; k < Sections; ++k) {
            x = state[k].processSample(c[k], x);
        }
        samples[i] = static_cast<float>(x);
    }
    for (int k = 0; k < Sections; ++k) {
        *states[2 * k] = state[k];
    }
}

// Both channels of a frame travel together in one pair of doubles, so each
// multiply and add serves the two channels at once.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// Lane 0 carries the left channel and lane 1 the right; each coefficient is duplicated in both
// lanes because both channels share each section's design.
template <int Sections>
void runStereo(const BiquadCoefficients* const* sections, BiquadState* const* states, float* left,
               float* right, int frames) {
    struct PairCoefficients {
        DoublePair b0, b1, b2, a1, a2;
    };
    struct PairState {
        DoublePair x1, x2, y1, y2;
    };
    std::array<PairCoefficients, Sections> c;
    std::array<PairState, Sections> s;
    for (int k = 0; k < Sections; ++k) {
        const BiquadCoefficients& q = *sections[k];
        c[k] = {DoublePair{q.b0, q.b0}, DoublePair{q.b1, q.b1}, DoublePair{q.b2, q.b2},
                DoublePair{q.a1, q.a1}, DoublePair{q.a2, q.a2}};
        const BiquadState& l = *states[2 * k];
        const BiquadState& r = *states[2 * k + 1];
        s[k] = {DoublePair{l.x1, r.x1}, DoublePair{l.x2, r.x2}, DoublePair{l.y1, r.y1},
                DoublePair{l.y2, r.y2}};
    }
    for (int i = 0; i < frames; ++i) {
        DoublePair x{left[i], right[i]};
#pragma GCC unroll 4
        for (int k = 0; k < Sections; ++k) {
            // Same expression, term for term and in the same order, as BiquadState::processSample,
            // with each lane holding one channel.
            const DoublePair y =
                c[k].b0 * x + c[k].b1 * s[k].x1 + c[k].b2 * s[k].x2 - c[k].a2 * s[k].y2 - c[k].a1 * s[k].y1;
            s[k].x2 = s[k].x1;
            s[k].x1 = x;
            s[k].y2 = s[k].y1;
            s[k].y1 = y;
            x = y;
        }
        left[i] = static_cast<float>(x[0]);
        right[i] = static_cast<float>(x[1]);
    }
    // Unpacks each lane back into the per-channel states at states[2k] and states[2k+1].
    for (int k = 0; k < Sections; ++k) {
        *states[2 * k] = {s[k].x1[0], s[k].x2[0], s[k].y1[0], s[k].y2[0]};
        *states[2 * k + 1] = {s[k].x1[1], s[k].x2[1], s[k].y1[1], s[k].y2[1]};
    }
}

template <int Sections>
void runSections(const BiquadCoefficients* const* sections, BiquadState* const* states,
                 float* const* channels, int channelCount, int offset, int frames) {
    if (channelCount == 2) {
        runStereo<Sections>(sections, states, channels[0] + offset, channels[1] + offset, frames);
    } else {
        runMono<Sections>(sections, states, channels[0] + offset, frames);
    }
}

} // namespace

void processBiquadCascade(const BiquadCoefficients* const* sections, BiquadState* const* states,
                          int sectionCount, float* const* channels, int channelCount, int offset,
                          int frames) noexcept {
    // With any other channel count the samples are left untouched rather than partly filtered.
    if (channelCount != 1 && channelCount != 2) {
        return;
    }
    // Three sections at a time keep all state and coefficients in registers.
    constexpr int kGroup = 3;
    // Seven sections, for example, run as groups of 3, 3 and 1, each a full pass over the block,
    // with the state pointers advancing two per section. A count of zero or less runs nothing.
    for (int first = 0; first < sectionCount; first += kGroup) {
        const BiquadCoefficients* const* group = sections + first;
        BiquadState* const* groupStates = states + 2 * first;
        switch (std::min(kGroup, sectionCount - first)) {
        case 1:
            runSections<1>(group, groupStates, channels, channelCount, offset, frames);
            break;
        case 2:
            runSections<2>(group, groupStates, channels, channelCount, offset, frames);
            break;
        default:
            runSections<3>(group, groupStates, channels, channelCount, offset, frames);
            break;
        }
    }
}

void processBiquadGlide(const BiquadCoefficients& from, const BiquadCoefficients& to,
                        BiquadState* const* states, float* const* channels, int channelCount, int offset,
                        int frames) noexcept {
    if (frames <= 0) {
        return;
    }
    // moving is advanced before each sample, so frame 0 already uses from plus one step and the
    // last frame uses from plus frames steps, which is to. With 32 frames the first sample moves
    // one thirty-second of the way.
    const double step = 1.0 / frames;
    const BiquadCoefficients delta{(to.b0 - from.b0) * step, (to.b1 - from.b1) * step,
                                   (to.b2 - from.b2) * step, (to.a1 - from.a1) * step,
                                   (to.a2 - from.a2) * step};
    // Each channel restarts at from and uses its own state, states[0] or states[1]; channels
    // beyond two are left untouched.
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        BiquadCoefficients moving = from;
        BiquadState state = *states[c];
        float* samples = channels[c] + offset;
        for (int i = 0; i < frames; ++i) {
            moving.b0 += delta.b0;
            moving.b1 += delta.b1;
            moving.b2 += delta.b2;
            moving.a1 += delta.a1;
            moving.a2 += delta.a2;
            samples[i] = static_cast<float>(state.processSample(moving, samples[i]));
        }
        *states[c] = state;
    }
}

} // namespace vorlix::audio
