#include "audio/units/DistortionUnit.h"

#include "audio/units/Decibels.h"
#include "audio/units/SoftLimit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vorlix::audio {

namespace {

using Shape = DistortionUnit::Shape;
using Character = DistortionUnit::Character;

// clang-format off
// shape, drive dB, output dB, high-pass Hz, low-pass Hz, rattle, hold rate Hz, bits,
// ring Hz, ring depth, echo ms, echo feedback, echo level
constexpr std::array<Character, DistortionUnit::kPresetCount> kFactoryCharacters{{
    // DrumsBitBrush: coarse bits that smear the transients, a little grit
    {Shape::Soft,    6.0f, -1.0f,   0.0f, 9000.0f, 0.0f, 22050.0f,  6,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // DrumsBufferBeats: crunchy, with a stuttering repeat of the last beat fragment
    {Shape::Hard,    8.0f, -7.0f,  60.0f,    0.0f, 0.0f, 11025.0f, 10,    0.0f, 0.0f,  93.0f, 0.55f, 0.6f},
    // DrumsLoFi: sampler of old, 8 kHz and 8 bits, dull top
    {Shape::Soft,    9.0f, -3.0f,  90.0f, 4500.0f, 0.0f,  8000.0f,  8,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // MultiBrokenSpeaker: small speaker, driven into clipping, loose cone
    {Shape::Hard,   18.0f, -6.5f, 320.0f, 3400.0f, 0.3f,     0.0f,  0,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // MultiCellphoneConcert: tiny microphone in a loud room, coded down to a phone line
    {Shape::Soft,   15.0f, -4.0f, 450.0f, 3200.0f, 0.05f, 8000.0f,  8,    0.0f, 0.0f,  38.0f, 0.35f, 0.35f},
    // MultiDecimated1..4: ever lower sample rates and bit depths
    {Shape::Soft,    0.0f, 5.0f,   0.0f,    0.0f, 0.0f, 11025.0f, 12,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    {Shape::Soft,    3.0f, 2.0f,   0.0f,    0.0f, 0.0f,  6000.0f,  8,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    {Shape::Soft,    6.0f, -1.0f,   0.0f,    0.0f, 0.0f,  3000.0f,  6,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    {Shape::Hard,   10.0f, -5.0f,   0.0f,    0.0f, 0.0f,  1500.0f,  4,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // MultiDistortedFunk: lopsided fuzz with the lows and the fizz trimmed
    {Shape::Square, 14.0f, -6.0f, 150.0f, 6000.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // MultiDistortedCubed
    {Shape::Cubic,  18.0f, -15.0f,   0.0f,    0.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // MultiDistortedSquared
    {Shape::Square, 18.0f, -12.0f,   0.0f,    0.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // MultiEcho1, MultiEcho2: slap-back and a longer, darker echo over light drive
    {Shape::Soft,    3.0f, 1.5f,   0.0f,    0.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f, 125.0f, 0.45f, 0.5f},
    {Shape::Soft,    6.0f, 0.0f,   0.0f, 7000.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f, 230.0f, 0.6f,  0.55f},
    // MultiEchoTight1, MultiEchoTight2: doubling and flutter
    {Shape::Soft,    3.0f, 2.0f,   0.0f,    0.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f,  22.0f, 0.3f,  0.45f},
    {Shape::Soft,    6.0f, -5.0f,   0.0f,    0.0f, 0.0f,     0.0f,  0,    0.0f, 0.0f,  47.0f, 0.5f,  0.5f},
    // MultiEverythingIsBroken: every stage at once
    {Shape::Fold,   20.0f, -8.5f, 200.0f, 5000.0f, 0.3f, 4000.0f,  5,   97.0f, 0.5f,  71.0f, 0.4f,  0.4f},
    // SpeechAlienChatter: full ring modulation
    {Shape::Soft,    6.0f, 4.0f, 150.0f,    0.0f, 0.0f,     0.0f,  0,  330.0f, 1.0f,   0.0f, 0.0f,  0.0f},
    // SpeechCosmicInterference: folded, metallic, with a ringing short echo
    {Shape::Fold,    8.0f, 4.5f, 300.0f,    0.0f, 0.0f,     0.0f,  6, 1250.0f, 0.6f,  31.0f, 0.6f,  0.45f},
    // SpeechGoldenPi: ring at 100 pi Hz, echo at the golden ratio in hundredths of a second
    {Shape::Soft,    6.0f, 9.0f, 200.0f, 6000.0f, 0.0f,     0.0f,  0, 314.159f, 0.8f, 16.18f, 0.5f, 0.4f},
    // SpeechRadioTower: narrow broadcast band, clipped, a little static
    {Shape::Hard,   15.0f, -3.0f, 400.0f, 3000.0f, 0.1f, 11025.0f, 10,    0.0f, 0.0f,   0.0f, 0.0f,  0.0f},
    // SpeechWaves: slow swell and a rolling echo
    {Shape::Soft,    4.0f, 5.0f,   0.0f,    0.0f, 0.0f,     0.0f,  0,    5.5f, 0.7f,  61.8f, 0.55f, 0.45f},
}};
// clang-format on

constexpr float longestEchoMs() {
    float longest = 0.0f;
    for (const Character& character : kFactoryCharacters) {
        longest = std::max(longest, character.echoMs);
    }
    return longest;
}

// Odd rational approximation of tanh, exact enough for a saturator and free of calls.
float softSaturate(float x) {
    const float clipped = std::clamp(x, -3.0f, 3.0f);
    const float square = clipped * clipped;
    return clipped * (27.0f + square) / (27.0f + 9.0f * square);
}

float hardSaturate(float x) {
    constexpr float kKnee = 0.8f;
    constexpr float kRange = 1.0f - kKnee;
    const float magnitude = std::fabs(x);
    if (magnitude <= kKnee) {
        return x;
    }
    const float over = (magnitude - kKnee) / kRange;
    return std::copysign(kKnee + kRange * over / (1.0f + over), x);
}

float cubicSaturate(float x) {
    const float clipped = std::clamp(x, -1.0f, 1.0f);
    return 1.5f * clipped - 0.5f * clipped * clipped * clipped;
}

float squareSaturate(float x) {
    const float soft = softSaturate(x);
    return soft + 0.5f * soft * soft;
}

// Rounds down through an integer conversion, which compiles to one instruction
// where std::floor may be a library call. Valid for |x| < kFloorRange.
constexpr float kFloorRange = 1 << 20;
float floorFast(float x) {
    const auto truncated = static_cast<float>(static_cast<std::int32_t>(x + kFloorRange));
    return truncated - kFloorRange;
}

// Triangle fold: identity within ±1, mirrored back beyond. Beyond a few thousand
// folds nothing recognisable is left, so the input is limited there.
float foldSaturate(float x) {
    constexpr float kLimit = 4096.0f;
    const float shifted = std::clamp(x, -kLimit, kLimit) + 1.0f;
    const float wrapped = shifted - 4.0f * floorFast(shifted * 0.25f);
    return 1.0f - std::fabs(wrapped - 2.0f);
}

template <typename Function> void applyShape(float* samples, int frames, Function function) {
    for (int i = 0; i < frames; ++i) {
        samples[i] = function(samples[i]);
    }
}

// Hot settings (loud input, strong make-up, echoes piling up) are bent back below
// kOutputCeiling; anything up to full scale passes untouched.
float limitOutput(float value) {
    return softLimit(value, DistortionUnit::kOutputKnee, DistortionUnit::kOutputCeiling);
}

// Uniform noise in [-1, 1) from a linear congruential generator.
float nextNoise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(state)) * (1.0f / 2147483648.0f);
}

} // namespace

const DistortionUnit::Character DistortionUnit::kDefaultCharacter{Shape::Soft, 12.0f, -6.0f};

void DistortionUnit::loadFactoryPreset(Preset preset) {
    const int index = static_cast<int>(preset);
    if (index >= 0 && index < kPresetCount) {
        presetIndex_.store(index, std::memory_order_relaxed);
    }
}

std::optional<DistortionUnit::Preset> DistortionUnit::preset() const {
    const int index = presetIndex_.load(std::memory_order_relaxed);
    if (index == kNoPreset) {
        return std::nullopt;
    }
    return static_cast<Preset>(index);
}

void DistortionUnit::setPreGain(float dB) {
    storeClamped(preGainDb_, dB, kMinimumPreGain, kMaximumPreGain);
}

void DistortionUnit::prepare(double sampleRate, int maxFrames) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        sampleRate_ = sampleRate;
    }
    maxFrames_ = std::max(1, maxFrames);
    for (std::vector<float>& wet : wet_) {
        wet.assign(static_cast<std::size_t>(maxFrames_), 0.0f);
    }
    gain_.assign(static_cast<std::size_t>(maxFrames_), 0.0f);
    ring_.assign(static_cast<std::size_t>(maxFrames_), 0.0f);
    const auto longestEcho = static_cast<std::size_t>(std::ceil(longestEchoMs() * 0.001 * sampleRate_));
    echoLineLength_ = std::bit_ceil(longestEcho + 1);
    std::uint32_t seed = 0x9E3779B9u;
    for (ChannelState& state : channelStates_) {
        state.echo.assign(echoLineLength_, 0.0f);
        state.noise = seed;
        seed = seed * 2654435761u + 1u;
    }
    const int rampLength = static_cast<int>(std::lround(kRampSeconds * sampleRate_));
    preGain_.setLength(rampLength);
    mix_.prepare(sampleRate_);
    presence_.setLength(static_cast<int>(std::lround(kPresetFadeSeconds * sampleRate_)));
    dcCoefficient_ = static_cast<float>(1.0 - 2.0 * std::numbers::pi * 10.0 / sampleRate_);
    reset();
}

void DistortionUnit::reset() {
    clearSignalState();
    snapPending_ = true;
}

void DistortionUnit::clearSignalState() noexcept {
    for (ChannelState& state : channelStates_) {
        state.highPass.reset();
        state.lowPass.reset();
        state.dcInput = 0.0f;
        state.dcOutput = 0.0f;
        state.held = 0.0f;
        std::fill(state.echo.begin(), state.echo.end(), 0.0f);
    }
    holdPhase_ = 0xFFFFFFFFu; // the first sample is taken at once
    ringX_ = 1.0f;
    ringY_ = 0.0f;
    echoIndex_ = 0;
}

// Render thread: takes over the model settings for a preset (or the default) and
// works out everything the stages need, so that processing itself calls nothing costly.
void DistortionUnit::applyCharacter(int presetIndex) noexcept {
    appliedPreset_ = presetIndex;
    character_ = presetIndex == kNoPreset ? kDefaultCharacter
                                          : kFactoryCharacters[static_cast<std::size_t>(presetIndex)];
    const double nyquist = sampleRate_ / 2.0;
    drive_ = decibelsToGain(character_.driveDb);
    outputGain_ = decibelsToGain(character_.outputDb);
    if (character_.highPassHz > 0.0f) {
        highPass_ = BiquadCoefficients::highPass(sampleRate_, character_.highPassHz);
    }
    if (character_.lowPassHz > 0.0f && character_.lowPassHz < nyquist) {
        lowPass_ = BiquadCoefficients::lowPass(sampleRate_, character_.lowPassHz);
    } else {
        character_.lowPassHz = 0.0f;
    }
    // The hold phase is a 32-bit fraction of a cycle; a full step (0) takes every sample.
    const double holdCycles =
        character_.holdRateHz > 0.0f ? std::min(1.0, character_.holdRateHz / sampleRate_) : 1.0;
    holdStep_ = static_cast<std::uint32_t>(std::llround(holdCycles * 4294967296.0));
    quantiseScale_ = character_.bitDepth > 0 ? std::exp2(static_cast<float>(character_.bitDepth - 1)) : 0.0f;
    const double ringStep = 2.0 * std::numbers::pi * character_.ringHz / sampleRate_;
    ringCos_ = static_cast<float>(std::cos(ringStep));
    ringSin_ = static_cast<float>(std::sin(ringStep));
    echoLength_ = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::lround(character_.echoMs * 0.001 * sampleRate_)), 0,
        echoLineLength_ - 1);
    clearSignalState();
}

void DistortionUnit::updateTargets(bool snap) noexcept {
    const float preGainDb = preGainDb_.load(std::memory_order_relaxed);
    if (preGainDb != lastPreGainDb_) {
        lastPreGainDb_ = preGainDb;
        lastPreGain_ = decibelsToGain(preGainDb);
    }
    const int requestedPreset = presetIndex_.load(std::memory_order_relaxed);
    if (snap) {
        preGain_.snapTo(lastPreGain_);
        mix_.snap();
        applyCharacter(requestedPreset);
        presence_.snapTo(1.0f);
        return;
    }
    preGain_.setTarget(lastPreGain_);
    mix_.update();
    if (requestedPreset == appliedPreset_) {
        presence_.setTarget(1.0f);
    } else if (presence_.current() == 0.0f && !presence_.isRamping()) {
        applyCharacter(requestedPreset);
        presence_.setTarget(1.0f);
    } else {
        // The stages' states belong to the old settings: fade out, switch, fade in.
        presence_.setTarget(0.0f);
    }
}

void DistortionUnit::process(float* const* channels, int channelCount, int frames) noexcept {
    channelCount = std::min(channelCount, kMaximumChannels);
    if (channelCount <= 0 || frames <= 0 || maxFrames_ == 0) {
        return;
    }
    updateTargets(snapPending_);
    snapPending_ = false;
    const bool switching = appliedPreset_ != presetIndex_.load(std::memory_order_relaxed);
    if (!switching && mix_.isDry()) {
        // Fully dry: nothing of the processed signal is heard, so none is made.
        wetIdle_ = true;
        preGain_.snapTo(lastPreGain_);
        return;
    }
    if (wetIdle_) {
        wetIdle_ = false;
        clearSignalState();
    }
    constexpr int kSwitchChunkFrames = 64;
    for (int offset = 0; offset < frames;) {
        // While a preset change waits for the fade, work in short pieces so it switches promptly.
        const bool switching = appliedPreset_ != presetIndex_.load(std::memory_order_relaxed);
        const int count = std::min(frames - offset, switching ? kSwitchChunkFrames : maxFrames_);
        processChunk(channels, channelCount, offset, count);
        if (switching) {
            updateTargets(false);
        }
        offset += count;
    }
    for (ChannelState& state : channelStates_) {
        state.highPass.flushTiny();
        state.lowPass.flushTiny();
        state.dcOutput = flushTiny(state.dcOutput);
    }
}

void DistortionUnit::processChunk(float* const* channels, int channelCount, int offset, int frames) noexcept {
    for (int i = 0; i < frames; ++i) {
        gain_[static_cast<std::size_t>(i)] = preGain_.next() * drive_;
    }
    const std::array<float*, kMaximumChannels> wet{wet_[0].data(), wet_[1].data()};
    for (int c = 0; c < channelCount; ++c) {
        const float* dry = channels[c] + offset;
        for (int i = 0; i < frames; ++i) {
            wet[static_cast<std::size_t>(c)][i] = dry[i] * gain_[static_cast<std::size_t>(i)];
        }
    }
    // Stage by stage over both channels: each loop stays short and a stage that is
    // not part of the character costs nothing.
    if (character_.highPassHz > 0.0f) {
        const BiquadCoefficients* section = &highPass_;
        const std::array<BiquadState*, kMaximumChannels> states{&channelStates_[0].highPass,
                                                                &channelStates_[1].highPass};
        processBiquadCascade(&section, states.data(), 1, wet.data(), channelCount, 0, frames);
    }
    const std::uint32_t holdPhase = holdPhase_;
    for (int c = 0; c < channelCount; ++c) {
        ChannelState& state = channelStates_[static_cast<std::size_t>(c)];
        float* samples = wet[static_cast<std::size_t>(c)];
        shape(samples, frames);
        if (character_.shape == Shape::Square) {
            removeDc(state, samples, frames);
        }
        if (character_.rattle > 0.0f) {
            rattle(state, samples, frames);
        }
        if (character_.holdRateHz > 0.0f || quantiseScale_ > 0.0f) {
            // Both channels hold at the same instants.
            holdPhase_ = holdPhase;
            holdAndCrush(samples, frames, state.held, holdPhase_);
        }
    }
    if (character_.ringDepth > 0.0f) {
        fillRing(frames);
        for (int c = 0; c < channelCount; ++c) {
            float* samples = wet[static_cast<std::size_t>(c)];
            for (int i = 0; i < frames; ++i) {
                samples[i] *= ring_[static_cast<std::size_t>(i)];
            }
        }
    }
    if (character_.lowPassHz > 0.0f) {
        const BiquadCoefficients* section = &lowPass_;
        const std::array<BiquadState*, kMaximumChannels> states{&channelStates_[0].lowPass,
                                                                &channelStates_[1].lowPass};
        processBiquadCascade(&section, states.data(), 1, wet.data(), channelCount, 0, frames);
    }
    if (echoLength_ > 0) {
        const std::size_t echoIndex = echoIndex_;
        for (int c = 0; c < channelCount; ++c) {
            echoIndex_ = echoIndex;
            echo(channelStates_[static_cast<std::size_t>(c)], wet[static_cast<std::size_t>(c)], frames);
        }
    }
    mixOut(channels, channelCount, offset, frames);
}

void DistortionUnit::shape(float* samples, int frames) const noexcept {
    switch (character_.shape) {
    case Shape::Soft:
        applyShape(samples, frames, softSaturate);
        break;
    case Shape::Hard:
        applyShape(samples, frames, hardSaturate);
        break;
    case Shape::Cubic:
        applyShape(samples, frames, cubicSaturate);
        break;
    case Shape::Square:
        applyShape(samples, frames, squareSaturate);
        break;
    case Shape::Fold:
        applyShape(samples, frames, foldSaturate);
        break;
    }
}

void DistortionUnit::removeDc(ChannelState& state, float* samples, int frames) const noexcept {
    float input = state.dcInput;
    float output = state.dcOutput;
    for (int i = 0; i < frames; ++i) {
        const float x = samples[i];
        output = x - input + dcCoefficient_ * output;
        input = x;
        samples[i] = output;
    }
    state.dcInput = input;
    state.dcOutput = output;
}

void DistortionUnit::rattle(ChannelState& state, float* samples, int frames) const noexcept {
    // Only the loudest part of each swing buzzes, as a loose cone does at full excursion.
    constexpr float kThreshold = 0.5f;
    for (int i = 0; i < frames; ++i) {
        const float excess = std::max(0.0f, std::fabs(samples[i]) - kThreshold);
        samples[i] += character_.rattle * excess * nextNoise(state.noise);
    }
}

void DistortionUnit::holdAndCrush(float* samples, int frames, float& held,
                                  std::uint32_t& phase) const noexcept {
    const std::uint32_t step = holdStep_;
    const float scale = quantiseScale_;
    const float inverseScale = scale > 0.0f ? 1.0f / scale : 0.0f;
    // The stages before keep the signal within a few units; the limit only guards the rounding.
    constexpr float kLimit = 8.0f;
    for (int i = 0; i < frames; ++i) {
        // A new value is taken whenever the phase wraps around.
        const std::uint32_t next = phase + step;
        const bool take = next <= phase;
        phase = next;
        float value = samples[i];
        if (scale > 0.0f) {
            value = floorFast(std::clamp(value, -kLimit, kLimit) * scale + 0.5f) * inverseScale;
        }
        held = take ? value : held;
        samples[i] = held;
    }
}

void DistortionUnit::fillRing(int frames) noexcept {
    const float depth = character_.ringDepth;
    float x = ringX_;
    float y = ringY_;
    for (int i = 0; i < frames; ++i) {
        const float nextX = x * ringCos_ - y * ringSin_;
        y = x * ringSin_ + y * ringCos_;
        x = nextX;
        ring_[static_cast<std::size_t>(i)] = 1.0f - depth + depth * y;
    }
    // The rotation drifts in float; pull it back onto the unit circle once per chunk.
    const float norm = 1.0f / std::sqrt(x * x + y * y);
    ringX_ = x * norm;
    ringY_ = y * norm;
}

void DistortionUnit::echo(ChannelState& state, float* samples, int frames) noexcept {
    const std::size_t mask = echoLineLength_ - 1;
    float* line = state.echo.data();
    std::size_t write = echoIndex_;
    for (int i = 0; i < frames; ++i) {
        const float delayed = line[(write - echoLength_) & mask];
        const float x = samples[i];
        line[write] = flushTiny(x + character_.echoFeedback * delayed);
        samples[i] = x + character_.echoLevel * delayed;
        write = (write + 1) & mask;
    }
    echoIndex_ = write;
}

void DistortionUnit::mixOut(float* const* channels, int channelCount, int offset, int frames) noexcept {
    const LinearRamp<float> presenceStart = presence_;
    std::array<float*, kMaximumChannels> out{};
    std::array<const float*, kMaximumChannels> wet{};
    for (int c = 0; c < channelCount; ++c) {
        presence_ = presenceStart;
        float* samples = wet_[static_cast<std::size_t>(c)].data();
        for (int i = 0; i < frames; ++i) {
            samples[i] = limitOutput(outputGain_ * samples[i]);
        }
        presence_.applyGain(samples, frames);
        out[static_cast<std::size_t>(c)] = channels[c] + offset;
        wet[static_cast<std::size_t>(c)] = samples;
    }
    mix_.blend(out.data(), wet.data(), channelCount, frames);
}

} // namespace vorlix::audio
