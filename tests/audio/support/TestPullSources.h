/*
 * Provides two repeatable PullSource implementations for tests: a sine with an optional linear
 * frequency sweep, and seeded white noise. Each pull fills two channels. Each source records its
 * pull sizes in public fields, so a test can check how much a consumer pulled and in what chunks.
 * Both keep their position across calls (the phase and frame count, or the generator state), so
 * consecutive pulls continue one signal instead of restarting it.
 */
#pragma once

#include "audio/units/PullSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vorlix::test {

// A sine whose frequency rises linearly from `startHz` to `endHz` over `sweepSeconds` and then holds; the
// same on both channels. Counts what is pulled.
class ToneSource : public audio::PullSource {
  public:
    ToneSource(double startHz, double endHz, double sweepSeconds, float amplitude,
               double sampleRate = 44100.0)
        : startHz_(startHz), endHz_(endHz), sweepFrames_(sweepSeconds * sampleRate), sampleRate_(sampleRate),
          amplitude_(amplitude) {}
    // Start and end are equal, so the sweep is flat and the 1-second sweep length has no effect.
    ToneSource(double hz, float amplitude) : ToneSource(hz, hz, 1.0, amplitude) {}

    void pull(float* const* destination, int frames) noexcept override {
        largestPull = std::max(largestPull, frames);
        for (int i = 0; i < frames; ++i) {
            const auto value = static_cast<float>(amplitude_ * std::sin(phase_));
            destination[0][i] = value;
            destination[1][i] = value;
            // Progress counts the frames pulled before this call plus i, so a sweep carries on
            // across pulls; for example, a 1 s sweep at 44100 Hz is halfway at frame 22050 and
            // holds endHz from frame 44100.
            const double progress = std::min(1.0, static_cast<double>(framesPulled + i) / sweepFrames_);
            const double hz = startHz_ + progress * (endHz_ - startHz_);
            // Phase advances by 2π·hz/rate per frame (about 0.0627 rad for 440 Hz at 44100 Hz) and
            // wraps into [0, 2π), which keeps it small over long runs.
            phase_ = std::fmod(phase_ + 2.0 * std::numbers::pi * hz / sampleRate_, 2.0 * std::numbers::pi);
        }
        framesPulled += frames;
    }

    long long framesPulled = 0;
    int largestPull = 0;

  private:
    double phase_ = 0.0;
    double startHz_;
    double endHz_;
    double sweepFrames_;
    double sampleRate_;
    double amplitude_;
};

// Reproducible white noise in [-0.5, 0.5), different on each channel; records the size of every pull.
class NoiseSource : public audio::PullSource {
  public:
    void pull(float* const* destination, int frames) noexcept override {
        pulls.push_back(frames);
        for (int i = 0; i < frames; ++i) {
            destination[0][i] = next();
            destination[1][i] = next();
        }
    }

    float next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 24 bits of the state divided by 2^24 give a value in [0, 1), which is then
        // shifted down by 0.5. Left and right take successive values, so the two channels differ.
        return static_cast<float>(static_cast<double>(state_ >> 40) / static_cast<double>(1 << 24) - 0.5);
    }

    std::vector<int> pulls;

  private:
    std::uint64_t state_ = 0x5eed;
};

} // namespace vorlix::test
