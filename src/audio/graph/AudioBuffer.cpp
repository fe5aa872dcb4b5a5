/*
 * Stores deinterleaved float audio in one vector, with channel c starting at c times the frame
 * count, and finds the largest sample magnitude across it.
 */
#include "audio/graph/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace vorlix::audio {

AudioBuffer::AudioBuffer(int channelCount, FrameCount frameCount, double sampleRate)
    : channelCount_(std::max(0, channelCount)), frameCount_(std::max<FrameCount>(0, frameCount)),
      sampleRate_(sampleRate),
      data_(static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(frameCount_), 0.0f) {}

void AudioBuffer::resize(FrameCount frameCount) {
    frameCount = std::max<FrameCount>(0, frameCount);
    if (frameCount == frameCount_) {
        return;
    }
    // The per-channel stride is the frame count, so every channel must be copied to its new
    // offset; going from 3 to 5 frames, channel 1 moves from index 3 to index 5, and frames 3 and
    // 4 of each channel stay zero.
    std::vector<float> next(static_cast<std::size_t>(channelCount_) * static_cast<std::size_t>(frameCount),
                            0.0f);
    const FrameCount kept = std::min(frameCount, frameCount_);
    for (int c = 0; c < channelCount_; ++c) {
        std::copy_n(channel(c), kept,
                    next.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(frameCount));
    }
    data_ = std::move(next);
    frameCount_ = frameCount;
}

void AudioBuffer::clear() {
    std::fill(data_.begin(), data_.end(), 0.0f);
}

float peakMagnitude(const float* samples, std::size_t count) noexcept {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        // A NaN magnitude fails this comparison, so it never becomes the peak.
        if (peak < magnitude) {
            peak = magnitude;
        }
    }
    return peak;
}

float AudioBuffer::peakMagnitude() const {
    return audio::peakMagnitude(data_.data(), data_.size());
}

} // namespace vorlix::audio
