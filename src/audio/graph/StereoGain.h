#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vorlix::audio {

// A gain that moves to a new value along a short linear ramp instead of
// jumping, so volume and pan changes never click. Render thread only.
class SmoothedGain {
  public:
    static constexpr int kRampFrames = 441; // 10 ms at 44.1 kHz

    void snapTo(float value) {
        current_ = value;
        target_ = value;
        remaining_ = 0;
    }

    void setTarget(float value) {
        if (value == target_) {
            return;
        }
        target_ = value;
        remaining_ = kRampFrames;
        step_ = (target_ - current_) / static_cast<float>(kRampFrames);
    }

    bool isUnity() const { return remaining_ == 0 && current_ == 1.0f; }
    float current() const { return current_; }

    void apply(float* samples, int frames) {
        int i = 0;
        for (; i < frames && remaining_ > 0; ++i) {
            current_ += step_;
            samples[i] *= current_;
            if (--remaining_ == 0) {
                current_ = target_;
            }
        }
        if (i < frames && current_ != 1.0f) {
            const float gain = current_;
            for (; i < frames; ++i) {
                samples[i] *= gain;
            }
        }
    }

  private:
    float current_ = 1.0f;
    float target_ = 1.0f;
    float step_ = 0.0f;
    int remaining_ = 0;
};

// Volume and balance of a stereo signal. Volume is a linear gain (it may exceed 1);
// pan is a balance: -1 silences the right channel, +1 the left, 0 leaves both at unity.
class StereoGain {
  public:
    static constexpr float kMaximumVolume = 64.0f;

    // Main thread. Values that are not numbers are ignored.
    void setVolume(float volume) {
        if (std::isfinite(volume)) {
            volume_.store(std::clamp(volume, 0.0f, kMaximumVolume), std::memory_order_relaxed);
        }
    }
    void setPan(float pan) {
        if (std::isfinite(pan)) {
            pan_.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
        }
    }
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    float pan() const { return pan_.load(std::memory_order_relaxed); }

    // Render thread: the next apply() jumps to the set gains instead of gliding,
    // for when nothing audible was played through them.
    void snapAtNextApply() { primed_ = false; }

    // Render thread: applies the gains to two channels.
    void apply(float* const* channels, int frames) {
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
            left_.apply(channels[0], frames);
        }
        if (!right_.isUnity()) {
            right_.apply(channels[1], frames);
        }
    }

  private:
    std::atomic<float> volume_{1.0f};
    std::atomic<float> pan_{0.0f};
    SmoothedGain left_;
    SmoothedGain right_;
    bool primed_ = false;
};

} // namespace vorlix::audio
