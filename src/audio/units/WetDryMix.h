#pragma once

#include "audio/graph/ParameterRamp.h"

#include <atomic>
#include <cmath>

namespace vorlix::audio {

// The blend of a unit's processed signal with its input, for every unit with a wet/dry
// mix: it keeps the setting, glides to it so that a jump never clicks, and blends. The
// unit makes its wet signal apart from the input and hands both over.
class WetDryMix {
  public:
    static constexpr float kMinimumPercent = 0.0f;
    static constexpr float kMaximumPercent = 100.0f;
    static constexpr double kRampSeconds = 0.02;

    explicit WetDryMix(float percent) : percent_(percent) { share_.snapTo(percent / 100.0f); }

    // Main thread: a value that is not finite keeps the setting; others are clamped to 0…100.
    void setPercent(float percent) { storeClamped(percent_, percent, kMinimumPercent, kMaximumPercent); }
    float percent() const { return percent_.load(std::memory_order_relaxed); }

    // With the unit's prepare().
    void prepare(double sampleRate) {
        share_.setLength(static_cast<int>(std::lround(kRampSeconds * sampleRate)));
    }

    // Render thread (or while nothing renders): lands on the setting at once, as after a reset.
    void snap() noexcept { share_.snapTo(setting()); }
    // Render thread, before each block: glides from where the mix stands to the setting.
    void update() noexcept { share_.setTarget(setting()); }
    // Settled on nothing of the wet signal: the output is the input.
    bool isDry() const noexcept { return !share_.isRamping() && share_.current() == 0.0f; }

    // channels[c] = channels[c] × (1 − mix) + wet[c] × mix over `frames` frames of each
    // channel, the mix moving one step a frame while it glides.
    void blend(float* const* channels, const float* const* wet, int channelCount, int frames) noexcept {
        if (!share_.isRamping()) {
            const float wetGain = share_.current();
            const float dryGain = 1.0f - wetGain;
            for (int c = 0; c < channelCount; ++c) {
                float* out = channels[c];
                const float* in = wet[c];
                for (int i = 0; i < frames; ++i) {
                    out[i] = out[i] * dryGain + in[i] * wetGain;
                }
            }
            return;
        }
        // Every channel glides along the same steps.
        const LinearRamp<float> start = share_;
        for (int c = 0; c < channelCount; ++c) {
            share_ = start;
            float* out = channels[c];
            const float* in = wet[c];
            for (int i = 0; i < frames; ++i) {
                const float wetGain = share_.next();
                out[i] = out[i] * (1.0f - wetGain) + in[i] * wetGain;
            }
        }
    }

  private:
    float setting() const noexcept { return percent_.load(std::memory_order_relaxed) / 100.0f; }

    std::atomic<float> percent_;
    static_assert(std::atomic<float>::is_always_lock_free);
    LinearRamp<float> share_;
};

} // namespace vorlix::audio
