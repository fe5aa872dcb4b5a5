#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/ParameterRamp.h"

#include <algorithm>
#include <atomic>

namespace vorlix::audio {

// Volume and balance of a stereo signal. Volume is a linear gain (it may exceed 1);
// pan is a balance: -1 silences the right channel, +1 the left, 0 leaves both at unity.
// A change glides over a short ramp instead of jumping, so volume and pan never click.
class StereoGain {
  public:
    static constexpr float kMaximumVolume = 64.0f;
    static constexpr int kRampFrames = static_cast<int>(kSampleRate / 100); // 10 ms

    // Main thread. Values that are not numbers are ignored.
    void setVolume(float volume) { storeClamped(volume_, volume, 0.0f, kMaximumVolume); }
    void setPan(float pan) { storeClamped(pan_, pan, -1.0f, 1.0f); }
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    float pan() const { return pan_.load(std::memory_order_relaxed); }

    // Render thread: the next apply() jumps to the set gains instead of gliding,
    // for when nothing audible was played through them.
    void snapAtNextApply() noexcept { primed_ = false; }

    // Render thread: applies the gains to two channels.
    void apply(float* const* channels, int frames) noexcept {
        const float volume = volume_.load(std::memory_order_relaxed);
        const float pan = pan_.load(std::memory_order_relaxed);
        const float left = volume * std::min(1.0f, 1.0f - pan);
        const float right = volume * std::min(1.0f, 1.0f + pan);
        if (!primed_) {
            left_.snapTo(left);
            right_.snapTo(right);
            primed_ = true;
        } else {
            left_.setTarget(left);
            right_.setTarget(right);
        }
        if (!left_.isUnity()) {
            left_.applyGain(channels[0], frames);
        }
        if (!right_.isUnity()) {
            right_.applyGain(channels[1], frames);
        }
    }

  private:
    std::atomic<float> volume_{1.0f};
    std::atomic<float> pan_{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
    LinearRamp<float> left_{1.0f, kRampFrames};
    LinearRamp<float> right_{1.0f, kRampFrames};
    bool primed_ = false;
};

} // namespace vorlix::audio
