#pragma once

#include "audio/graph/ParameterRamp.h"
#include "audio/units/AudioUnitProcessor.h"
#include "audio/units/WetDryMix.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vorlix::audio {

// Algorithmic reverb: pre-delay, early reflection taps, an all-pass input diffuser
// and an eight-line feedback delay network mixed by a Hadamard matrix. Each line's
// loop filter sets the decay time below the low crossover, in the mids and at the
// damping reference frequency. The two channels are summed into the tank and come
// back out through decorrelated taps.
class ReverbUnit : public AudioUnitProcessor {
  public:
    enum class Preset {
        SmallRoom = 0,
        MediumRoom,
        LargeRoom,
        MediumHall,
        LargeHall,
        Plate,
        MediumChamber,
        LargeChamber,
        Cathedral,
        LargeRoom2,
        MediumHall2,
        MediumHall3,
        LargeHall2
    };
    static constexpr int kPresetCount = 13;

    // What a factory preset is made of. Decay times are RT60 in seconds.
    struct PresetParameters {
        float size;            // scales every delay; 1 is a mid-sized hall
        float lowDecaySeconds; // below kLowCrossoverHz
        float midDecaySeconds; // the preset's nominal decay time
        float highDecayRatio;  // decay at kDampingReferenceHz relative to the mid decay
        float preDelayMs;      // before the tail starts
        float diffusion;       // all-pass coefficient of the input diffuser
        float earlyLevel;      // gain of the early reflections
    };
    static PresetParameters presetParameters(Preset preset);

    static constexpr Preset kDefaultPreset = Preset::MediumHall;
    static constexpr float kDefaultWetDryMix = 100.0f;
    // A preset change fades the wet signal out, swaps the tank and fades back in.
    static constexpr double kPresetFadeSeconds = 0.005;
    static constexpr double kLowCrossoverHz = 300.0;
    static constexpr double kDampingReferenceHz = 8000.0;

    ReverbUnit();

    void loadFactoryPreset(Preset preset);
    Preset preset() const;
    void setWetDryMix(float percent) { mix_.setPercent(percent); }
    float wetDryMix() const { return mix_.percent(); }

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(float* const* channels, int channelCount, int frames) noexcept override;

  private:
    static constexpr int kLineCount = 8;
    static constexpr int kDiffuserCount = 4;
    static constexpr int kEarlyTapCount = 8; // first half left, second half right
    // Frames of wet signal made before they are blended with the input.
    static constexpr int kChunkFrames = 256;

    // One preset's coefficients at the prepared sample rate, worked out in prepare()
    // so that a preset change on the render thread is a table look-up.
    struct Tuning {
        std::array<std::uint32_t, kLineCount> lineDelays{};
        std::array<float, kLineCount> midGains{};
        std::array<float, kLineCount> lowGainOffsets{};
        std::array<float, kLineCount> dampingFeeds{};
        std::array<float, kLineCount> dampingPoles{};
        std::array<std::uint32_t, kDiffuserCount> diffuserDelays{};
        float diffusion = 0.0f;
        std::uint32_t preDelay = 0;
        std::array<std::uint32_t, kEarlyTapCount> earlyDelays{};
        std::array<float, kEarlyTapCount> earlyGains{};
        float tailGain = 0.0f;
    };

    static Tuning makeTuning(const PresetParameters& parameters, double sampleRate);
    void clearTank() noexcept;
    void beginPresetFade() noexcept;
    // Makes the wet signal of `frames` frames of input into wet_.
    template <bool Stereo, bool Fading>
    void render(const float* left, const float* right, int frames) noexcept;

    std::atomic<int> requestedPreset_{static_cast<int>(kDefaultPreset)};
    static_assert(std::atomic<int>::is_always_lock_free);

    double sampleRate_ = 0.0;
    std::array<Tuning, kPresetCount> tunings_{};
    float lowCrossoverCoefficient_ = 0.0f;

    // Delay memory. The tank and the diffuser are interleaved (one row per frame) so
    // that all lines are written with one store and share one write position.
    std::vector<float> tank_;
    std::vector<float> diffuser_;
    std::vector<float> input_;
    std::uint32_t tankMask_ = 0;
    std::uint32_t diffuserMask_ = 0;
    std::uint32_t inputMask_ = 0;
    std::uint32_t writePosition_ = 0;
    std::array<float, kLineCount> lowStates_{};
    std::array<float, kLineCount> dampingStates_{};

    int activePreset_ = static_cast<int>(kDefaultPreset);
    WetDryMix mix_{kDefaultWetDryMix};
    std::array<std::array<float, kChunkFrames>, 2> wet_{};
    LinearRamp<float> fade_;
    int fadeFrames_ = 1;
    int fadeOutRemaining_ = 0; // > 0 while fading out towards a preset change
};

} // namespace vorlix::audio
