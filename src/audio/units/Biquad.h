#pragma once

#include <cmath>

namespace vorlix::audio {

// Normalised second-order section (a0 == 1), designed with the well-known audio
// EQ cookbook formulas. Designing calls trigonometric functions, so units do it
// per sub-block while a parameter moves and not at all once it has settled.
struct BiquadCoefficients {
    static constexpr double kButterworthQ = 0.70710678118654752;

    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    static BiquadCoefficients lowPass(double sampleRate, double frequency, double q = kButterworthQ) noexcept;
    static BiquadCoefficients highPass(double sampleRate, double frequency,
                                       double q = kButterworthQ) noexcept;
    static BiquadCoefficients peaking(double sampleRate, double frequency, double q, double gainDb) noexcept;
    // Shelves with slope 1: the steepest that still has no overshoot.
    static BiquadCoefficients lowShelf(double sampleRate, double frequency, double gainDb) noexcept;
    static BiquadCoefficients highShelf(double sampleRate, double frequency, double gainDb) noexcept;

    // Q of a peaking band whose edges lie `octaves` apart.
    static double qFromBandwidth(double octaves) noexcept;
};

// Signal state of one channel through one section, in direct form I with double
// precision: stable and quiet at low cut-off frequencies, and since the state is
// just the recent input and output, coefficients may change while it runs without
// the bursts that other forms give (a sweep from 20 kHz down stays smooth).
struct BiquadState {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    void reset() noexcept { *this = {}; }

    double processSample(const BiquadCoefficients& c, double x) noexcept {
        // The terms that do not wait for the previous output come first.
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a2 * y2 - c.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Once per block: a signal that has decayed to nothing becomes exactly zero.
    void flushTiny() noexcept {
        constexpr double kFloor = 1e-25;
        if (std::fabs(x1) < kFloor && std::fabs(x2) < kFloor && std::fabs(y1) < kFloor &&
            std::fabs(y2) < kFloor) {
            reset();
        }
    }
};

// Runs sections in series over one or two channels in place. The state of
// section k on channel c is states[k * 2 + c]. A section's recursion is a long
// chain of dependent operations; running several sections and both channels in
// one pass lets the processor overlap those chains, which is several times
// faster than one section and one channel at a time.
void processBiquadCascade(const BiquadCoefficients* const* sections, BiquadState* const* states,
                          int sectionCount, float* const* channels, int channelCount, int offset,
                          int frames) noexcept;

// Runs one section over one or two channels while its coefficients move in a
// straight line from `from` to `to`, reaching `to` on the last frame. Designing
// the filter only every few dozen frames and gliding in between keeps a sweep
// free of the steps that jumping from one design to the next would leave. The
// stable coefficients of a section form a convex region, so every point on the
// way between two stable designs is stable too.
void processBiquadGlide(const BiquadCoefficients& from, const BiquadCoefficients& to,
                        BiquadState* const* states, float* const* channels, int channelCount, int offset,
                        int frames) noexcept;

} // namespace vorlix::audio
