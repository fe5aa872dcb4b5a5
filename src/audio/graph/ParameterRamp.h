#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vorlix::audio {

// Main-thread side of a unit parameter: values that are not finite keep the
// previous setting, everything else is clamped into the unit's range.
template <typename T> inline void storeClamped(std::atomic<T>& parameter, T value, T low, T high) noexcept {
    if (std::isfinite(value)) {
        parameter.store(std::clamp(value, low, high), std::memory_order_relaxed);
    }
}

// Decaying feedback states end up in subnormal numbers, which are very slow on
// most processors; anything this small is inaudible, so it becomes zero.
template <typename T> inline T flushTiny(T value) noexcept {
    constexpr T kFloor = static_cast<T>(1e-15);
    return std::fabs(value) < kFloor ? T(0) : value;
}

// Moves towards a target along a straight line of a fixed length and then lands
// exactly on it, so a settled value costs nothing and can be compared for equality.
// Serves unit parameters and gains alike. Render thread only.
template <typename T> class LinearRamp {
  public:
    LinearRamp() = default;
    LinearRamp(T initial, int length) noexcept
        : current_(initial), target_(initial), length_(std::max(1, length)) {}

    void setLength(int samples) noexcept { length_ = std::max(1, samples); }

    void snapTo(T value) noexcept {
        current_ = value;
        target_ = value;
        remaining_ = 0;
    }

    void setTarget(T value) noexcept {
        if (value == target_) {
            return;
        }
        target_ = value;
        remaining_ = length_;
        step_ = (target_ - current_) / static_cast<T>(length_);
    }

    bool isRamping() const noexcept { return remaining_ > 0; }
    T current() const noexcept { return current_; }
    T target() const noexcept { return target_; }
    // Settled on 1: multiplying by it would change nothing.
    bool isUnity() const noexcept { return remaining_ == 0 && current_ == T(1); }

    T next() noexcept {
        if (remaining_ > 0) {
            current_ += step_;
            if (--remaining_ == 0) {
                current_ = target_;
            }
        }
        return current_;
    }

    // Advances by `samples` at once; for values that are only read once per sub-block.
    T skip(int samples) noexcept {
        if (remaining_ > 0) {
            if (samples >= remaining_) {
                snapTo(target_);
            } else {
                remaining_ -= samples;
                current_ += step_ * static_cast<T>(samples);
            }
        }
        return current_;
    }

    // Multiplies `count` samples by the ramp as a gain, one step a sample, so the
    // gain glides instead of jumping.
    void applyGain(T* samples, int count) noexcept {
        int i = 0;
        for (; i < count && remaining_ > 0; ++i) {
            samples[i] *= next();
        }
        if (i < count && current_ != T(1)) {
            const T gain = current_;
            for (; i < count; ++i) {
                samples[i] *= gain;
            }
        }
    }

  private:
    T current_{};
    T target_{};
    T step_{};
    int remaining_ = 0;
    int length_ = 1;
};

} // namespace vorlix::audio
