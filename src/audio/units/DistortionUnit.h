#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/ParameterRamp.h"
#include "audio/units/AudioUnitProcessor.h"
#include "audio/units/Biquad.h"
#include "audio/units/WetDryMix.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlix::audio {

// Pre-gain, then one small model of damaged sound (drive into a waveshaper,
// speaker band-pass, rattle, sample-rate and bit reduction, ring modulation, a
// short echo), mixed with the dry signal. The factory presets are settings of
// that model.
class DistortionUnit : public AudioUnitProcessor {
  public:
    enum class Preset {
        DrumsBitBrush = 0,
        DrumsBufferBeats,
        DrumsLoFi,
        MultiBrokenSpeaker,
        MultiCellphoneConcert,
        MultiDecimated1,
        MultiDecimated2,
        MultiDecimated3,
        MultiDecimated4,
        MultiDistortedFunk,
        MultiDistortedCubed,
        MultiDistortedSquared,
        MultiEcho1,
        MultiEcho2,
        MultiEchoTight1,
        MultiEchoTight2,
        MultiEverythingIsBroken,
        SpeechAlienChatter,
        SpeechCosmicInterference,
        SpeechGoldenPi,
        SpeechRadioTower,
        SpeechWaves
    };
    static constexpr int kPresetCount = 22;

    enum class Shape {
        Soft,   // smooth saturation, rounded like a tube stage
        Hard,   // flat tops behind a short knee
        Cubic,  // cubic curve into a firm ceiling
        Square, // lopsided curve: strong even harmonics
        Fold    // folds back at the ceiling instead of flattening
    };

    // Settings of the model. A frequency, bit depth or echo time of 0 leaves that stage out.
    struct Character {
        Shape shape = Shape::Soft;
        float driveDb = 0.0f;
        float outputDb = 0.0f;
        float highPassHz = 0.0f;
        float lowPassHz = 0.0f;
        float rattle = 0.0f; // noise on the peaks, like a loose cone
        float holdRateHz = 0.0f;
        int bitDepth = 0;
        float ringHz = 0.0f;
        float ringDepth = 0.0f;
        float echoMs = 0.0f;
        float echoFeedback = 0.0f;
        float echoLevel = 0.0f;
    };

    static constexpr float kMinimumPreGain = -80.0f;
    static constexpr float kMaximumPreGain = 20.0f;
    static constexpr float kDefaultPreGain = -6.0f;
    static constexpr float kDefaultWetDryMix = 50.0f;
    static constexpr float kOutputKnee = 1.0f;
    static constexpr float kOutputCeiling = 2.0f;
    static constexpr double kRampSeconds = 0.02;
    // A preset change fades the processed signal out and back in over this time each way.
    static constexpr double kPresetFadeSeconds = 0.01;
    static constexpr int kMaximumChannels = kChannelCount;

    void loadFactoryPreset(Preset preset);
    std::optional<Preset> preset() const;
    void setPreGain(float dB);
    float preGain() const { return preGainDb_.load(std::memory_order_relaxed); }
    void setWetDryMix(float percent) { mix_.setPercent(percent); }
    float wetDryMix() const { return mix_.percent(); }

    void prepare(double sampleRate, int maxFrames) override;
    void reset() override;
    void process(float* const* channels, int channelCount, int frames) noexcept override;

  private:
    static constexpr int kNoPreset = -1;
    // Without a preset: a warm overdrive whose small-signal gain at the default
    // pre-gain is unity, so a moderate signal keeps roughly its level.
    static const Character kDefaultCharacter;

    struct ChannelState {
        BiquadState highPass;
        BiquadState lowPass;
        float dcInput = 0.0f;
        float dcOutput = 0.0f;
        float held = 0.0f;
        std::uint32_t noise = 0;
        std::vector<float> echo;
    };

    void applyCharacter(int presetIndex) noexcept;
    void clearSignalState() noexcept;
    void updateTargets(bool snap) noexcept;
    void processChunk(float* const* channels, int channelCount, int offset, int frames) noexcept;
    void shape(float* samples, int frames) const noexcept;
    void rattle(ChannelState& state, float* samples, int frames) const noexcept;
    void holdAndCrush(float* samples, int frames, float& held, std::uint32_t& phase) const noexcept;
    void fillRing(int frames) noexcept;
    void removeDc(ChannelState& state, float* samples, int frames) const noexcept;
    void echo(ChannelState& state, float* samples, int frames) noexcept;
    void mixOut(float* const* channels, int channelCount, int offset, int frames) noexcept;

    std::atomic<int> presetIndex_{kNoPreset};
    std::atomic<float> preGainDb_{kDefaultPreGain};
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

    double sampleRate_ = kSampleRate;
    int maxFrames_ = 0;
    // Render thread from here on.
    int appliedPreset_ = kNoPreset;
    Character character_;
    float drive_ = 1.0f;
    float outputGain_ = 1.0f;
    BiquadCoefficients highPass_;
    BiquadCoefficients lowPass_;
    std::uint32_t holdStep_ = 0;
    std::uint32_t holdPhase_ = 0;
    float quantiseScale_ = 0.0f;
    float ringCos_ = 1.0f;
    float ringSin_ = 0.0f;
    float ringX_ = 1.0f;
    float ringY_ = 0.0f;
    float dcCoefficient_ = 0.0f;
    std::size_t echoLength_ = 0;
    std::size_t echoIndex_ = 0;
    std::size_t echoLineLength_ = 0;
    std::array<ChannelState, kMaximumChannels> channelStates_;
    std::array<std::vector<float>, kMaximumChannels> wet_;
    std::vector<float> gain_;
    std::vector<float> ring_;
    LinearRamp<float> preGain_;
    WetDryMix mix_{kDefaultWetDryMix};
    LinearRamp<float> presence_;
    float lastPreGainDb_ = 0.0f;
    float lastPreGain_ = 1.0f;
    bool wetIdle_ = false;
    bool snapPending_ = true;
};

} // namespace vorlix::audio
