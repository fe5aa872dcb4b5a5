#pragma once

#include "audio/graph/AudioFormat.h"

#include <cstddef>
#include <vector>

namespace vorlix::audio {

// The largest magnitude among `count` samples; a sample that is not a number never
// raises it. Safe on the render thread.
float peakMagnitude(const float* samples, std::size_t count) noexcept;

// Deinterleaved float audio: one contiguous run of samples per channel.
class AudioBuffer {
  public:
    AudioBuffer() = default;
    AudioBuffer(int channelCount, FrameCount frameCount, double sampleRate = kSampleRate);

    int channelCount() const noexcept { return channelCount_; }
    FrameCount frameCount() const noexcept { return frameCount_; }
    double sampleRate() const { return sampleRate_; }
    bool isStandardFormat() const { return channelCount_ == kChannelCount && sampleRate_ == kSampleRate; }

    float* channel(int index) noexcept { return data_.data() + static_cast<std::size_t>(index) * stride(); }
    const float* channel(int index) const noexcept {
        return data_.data() + static_cast<std::size_t>(index) * stride();
    }

    // Shrinks or grows the frame count, keeping the samples that remain and zeroing new ones.
    void resize(FrameCount frameCount);
    void clear();

    float peakMagnitude() const;

  private:
    std::size_t stride() const noexcept { return static_cast<std::size_t>(frameCount_); }

    int channelCount_ = 0;
    FrameCount frameCount_ = 0;
    double sampleRate_ = kSampleRate;
    std::vector<float> data_;
};

} // namespace vorlix::audio
