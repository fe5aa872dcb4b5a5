#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/ParameterRamp.h"
#include "audio/units/AudioUnitProcessor.h"
#include "audio/units/Biquad.h"

#include <array>
#include <atomic>
#include <vector>

namespace vorlix::audio {

// A chain of biquad bands followed by a global gain.
class EqUnit : public AudioUnitProcessor {
  public:
    enum class FilterType { Parametric = 0, LowPass = 1, HighPass = 2, LowShelf = 7, HighShelf = 8 };

    static constexpr float kMinimumGainDb = -96.0f;
    static constexpr float kMaximumGainDb = 24.0f;
    static constexpr float kMinimumFrequency = 10.0f;
    // Upper frequency limit as a fraction of the sample rate.
    static constexpr float kMaximumFrequencyRatio = 0.49f;
    static constexpr float kMinimumBandwidth = 0.05f;
    static constexpr float kMaximumBandwidth = 5.0f;
    static constexpr float kDefaultFrequency = 1000.0f;
    static constexpr float kDefaultBandwidth = 0.5f;
    static constexpr FilterType kDefaultFilterType = FilterType::Parametric;
    static constexpr double kRampSeconds = 0.02;
    // While a band moves it is redesigned once per this many frames and glides in between.
    static constexpr int kSubBlockFrames = 32;
    static constexpr int kMaximumChannels = kChannelCount;

    explicit EqUnit(int bandCount);

    int bandCount() const { return static_cast<int>(parameters_.size()); }

    void setGlobalGain(float dB);
    float globalGain() const;
    void setFilterType(int band, FilterType type);
    FilterType filterType(int band) const;
    void setFrequency(int band, float hz);
    float frequency(int band) const;
    void setBandwidth(int band, float octaves);
    float bandwidth(int band) const;
    void setGain(int band, float dB);
    float gain(int band) const;
    void setBypass(int band, bool bypass);
    bool bypass(int band) const;

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(float* const* channels, int channelCount, int frames) noexcept override;

  private:
    struct BandParameters {
        std::atomic<int> type{static_cast<int>(kDefaultFilterType)};
        std::atomic<float> frequency{kDefaultFrequency};
        std::atomic<float> bandwidth{kDefaultBandwidth};
        std::atomic<float> gain{0.0f};
        std::atomic<bool> bypass{false};
        static_assert(std::atomic<int>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
                      std::atomic<bool>::is_always_lock_free);
    };

    // Render-thread side of a band.
    struct Band {
        FilterType type = kDefaultFilterType;
        float lastFrequency = 0.0f; // the log below is only taken when the setting changes
        float lastLogFrequency = 0.0f;
        LinearRamp<float> logFrequency; // log2 of Hz, so sweeps move evenly through the octaves
        LinearRamp<float> bandwidth;
        LinearRamp<float> gain;
        // How much of the filtered signal is heard: fades bypass changes, and a type
        // change fades out, switches and fades back in.
        LinearRamp<float> presence;
        BiquadCoefficients coefficients;
        std::array<BiquadState, kMaximumChannels> states;
    };

    bool isValidBand(int band) const noexcept { return band >= 0 && band < bandCount(); }
    float maximumFrequency() const noexcept;
    void updateTargets(Band& band, const BandParameters& parameters, bool snap) noexcept;
    void design(Band& band) const noexcept;
    void advance(Band& band, int frames) const noexcept;
    bool bandMoves(const Band& band) const noexcept;
    bool isTransparent(const Band& band) const noexcept;
    void processFading(Band& band, float* const* channels, int channelCount, int offset, int frames) noexcept;
    void processBands(float* const* channels, int channelCount, int offset, int frames) noexcept;
    void applyGlobalGain(float* const* channels, int channelCount, int offset, int frames) noexcept;

    std::vector<BandParameters> parameters_;
    std::vector<Band> bands_;
    // Scratch for processBands(), sized with the bands so rendering never allocates.
    std::vector<const BiquadCoefficients*> cascadeSections_;
    std::vector<BiquadState*> cascadeStates_;
    std::atomic<float> globalGainDb_{0.0f};
    std::atomic<double> sampleRate_{kSampleRate};
    static_assert(std::atomic<double>::is_always_lock_free);
    LinearRamp<float> globalGain_;
    float lastGlobalGainDb_ = 0.0f;
    float lastGlobalGain_ = 1.0f;
    bool snapPending_ = true;
};

} // namespace vorlix::audio
