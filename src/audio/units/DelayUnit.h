#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/ParameterRamp.h"
#include "audio/units/AudioUnitProcessor.h"
#include "audio/units/Biquad.h"
#include "audio/units/WetDryMix.h"

#include <array>
#include <atomic>
#include <vector>

namespace vorlix::audio {

// A feedback delay: the delayed signal passes a low-pass filter and is both the
// wet output and what is fed back into the line.
class DelayUnit : public AudioUnitProcessor {
  public:
    static constexpr double kMaximumDelayTime = 2.0;
    static constexpr double kDefaultDelayTime = 1.0;
    static constexpr float kMaximumFeedback = 100.0f;
    static constexpr float kDefaultFeedback = 50.0f;
    static constexpr float kMinimumCutoff = 10.0f;
    static constexpr float kDefaultCutoff = 15000.0f;
    static constexpr float kDefaultWetDryMix = 100.0f;
    // The cubic interpolation reads one sample after the read position, so the
    // shortest delay the line can give is two samples.
    static constexpr double kMinimumDelaySamples = 2.0;
    // Keeps the loop strictly decaying at ±100 % feedback.
    static constexpr float kLoopGain = 0.995f;
    // Above this level what goes back into the line is bent softly towards
    // kLoopCeiling, so even a loop driven hard by loud input stays bounded.
    static constexpr float kLoopKnee = 2.0f;
    static constexpr float kLoopCeiling = 4.0f;
    static constexpr double kDelayGlideSeconds = 0.1;
    static constexpr double kRampSeconds = 0.02;
    // While the cut-off moves the low-pass is redesigned once per this many frames.
    static constexpr int kSubBlockFrames = 32;
    // Frames read from the line, filtered and written back as one piece.
    static constexpr int kChunkFrames = 256;
    static constexpr int kMaximumChannels = kChannelCount;

    void setDelayTime(double seconds);
    double delayTime() const { return delayTime_.load(std::memory_order_relaxed); }
    void setFeedback(float percent);
    float feedback() const { return feedback_.load(std::memory_order_relaxed); }
    void setLowPassCutoff(float hz);
    float lowPassCutoff() const { return cutoff_.load(std::memory_order_relaxed); }
    void setWetDryMix(float percent) { mix_.setPercent(percent); }
    float wetDryMix() const { return mix_.percent(); }

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(float* const* channels, int channelCount, int frames) noexcept override;

  private:
    float maximumCutoff() const noexcept {
        return static_cast<float>(sampleRate_.load(std::memory_order_relaxed) / 2.0);
    }
    void updateTargets(bool snap) noexcept;
    void designLowPass() noexcept;
    void readDelayed(int channelCount, int frames) noexcept;
    void writeBack(float* const* channels, int channelCount, int offset, int frames) noexcept;

    std::atomic<double> delayTime_{kDefaultDelayTime};
    std::atomic<float> feedback_{kDefaultFeedback};
    std::atomic<float> cutoff_{kDefaultCutoff};
    std::atomic<double> sampleRate_{kSampleRate};
    static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

    std::array<std::vector<float>, kMaximumChannels> lines_;
    std::size_t mask_ = 0;
    std::size_t writeIndex_ = 0;
    double maximumDelaySamples_ = 0.0;
    LinearRamp<double> delaySamples_;
    LinearRamp<float> feedbackGain_;
    WetDryMix mix_{kDefaultWetDryMix};
    LinearRamp<float> logCutoff_;
    float lastCutoff_ = 0.0f;
    float lastLogCutoff_ = 0.0f;
    BiquadCoefficients lowPass_;
    std::array<BiquadState, kMaximumChannels> lowPassStates_;
    std::array<std::array<float, kChunkFrames>, kMaximumChannels> delayed_{};
    bool snapPending_ = true;
};

} // namespace vorlix::audio
