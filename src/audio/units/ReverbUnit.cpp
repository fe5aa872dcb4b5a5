/*
 * Builds a feedback-delay-network reverb whose per-preset coefficients are all worked out in
 * prepare(), so the render thread only looks up a table. prepare() sizes every delay buffer for
 * the longest preset, and reset() then starts the requested preset at full level. process() runs
 * render() over chunks of at most kChunkFrames into wet_ and hands each chunk to the wet/dry
 * blend. A preset request from another thread is seen through an atomic: process() fades the wet
 * signal out over fadeFrames_, clears the tank, switches activePreset_ and fades back in. render()
 * keeps the lines in two four-lane vectors and writes each frame's eight lines as one interleaved
 * row.
 */
#include "audio/units/ReverbUnit.h"

#include "audio/graph/AudioFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vorlix::audio {

namespace {

// Four lanes in one SSE/NEON register; the compiler's vector extension keeps the
// loop portable while letting the eight lines run as two registers.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// Tank line lengths at size 1. Spread over a bit more than one octave and made
// prime at the sample rate, so the lines' echoes do not pile up on common multiples.
constexpr std::array<double, 8> kLineDelaysMs{31.3, 36.7, 41.9, 47.3, 53.1, 59.9, 66.7, 75.1};
// All-pass diffuser delays at size 1. makeTuning scales them by size clamped to 0.5..1.2, so they
// change less than the tank lines.
constexpr std::array<double, 4> kDiffuserDelaysMs{3.7, 5.3, 7.9, 11.3};
// Early reflections: four taps to the left, four to the right, at size 1.
constexpr std::array<double, 8> kEarlyDelaysMs{7.1, 13.9, 21.3, 33.7, 9.7, 17.3, 26.9, 39.1};
// Early tap gains. The first four feed the left output and the last four the right, matching
// kEarlyDelaysMs; makeTuning multiplies them by the preset's early level.
constexpr std::array<float, 8> kEarlyShape{0.9f, -0.7f, 0.55f, -0.4f, -0.85f, 0.65f, -0.5f, 0.38f};

// Rows of a Hadamard matrix: the tank input and the two output taps are mutually
// orthogonal, which keeps left and right decorrelated.
constexpr std::array<float, 8> kInputSigns{1, 1, 1, 1, -1, -1, -1, -1};
constexpr std::array<float, 8> kLeftSigns{1, -1, 1, -1, 1, -1, 1, -1};
constexpr std::array<float, 8> kRightSigns{1, 1, -1, -1, 1, 1, -1, -1};

// Scale used in render() when left and right are summed for mono output.
constexpr float kMonoFold = 0.70710678f; // left and right are uncorrelated: keep the power
// Threshold below which flushTiny4 zeroes a lane, keeping denormals out of the feedback state.
constexpr float kTinyMagnitude = 1e-15f;
// Tail output gain before the trim by stored energy (see makeTuning).
constexpr double kTailLevel = 0.5;

// Size, low / mid decay, high decay ratio, pre-delay, diffusion, early level.
constexpr std::array<ReverbUnit::PresetParameters, ReverbUnit::kPresetCount> kPresets{{
    {0.35f, 0.45f, 0.4f, 0.45f, 2.0f, 0.65f, 0.5f}, // SmallRoom
    {0.5f, 0.75f, 0.7f, 0.45f, 4.0f, 0.65f, 0.45f}, // MediumRoom
    {0.7f, 1.2f, 1.1f, 0.5f, 8.0f, 0.65f, 0.4f},    // LargeRoom
    {0.9f, 2.0f, 1.8f, 0.5f, 12.0f, 0.7f, 0.3f},    // MediumHall
    {1.1f, 2.8f, 2.5f, 0.5f, 20.0f, 0.7f, 0.25f},   // LargeHall
    {0.55f, 1.6f, 1.6f, 0.9f, 0.0f, 0.75f, 0.0f},   // Plate: bright, dense, no room
    {0.6f, 1.3f, 1.2f, 0.55f, 6.0f, 0.7f, 0.35f},   // MediumChamber
    {0.8f, 1.8f, 1.6f, 0.55f, 10.0f, 0.7f, 0.3f},   // LargeChamber
    {1.6f, 5.5f, 4.8f, 0.4f, 35.0f, 0.72f, 0.2f},   // Cathedral
    {0.75f, 1.0f, 0.9f, 0.35f, 12.0f, 0.6f, 0.45f}, // LargeRoom2: darker and drier
    {0.85f, 1.9f, 1.7f, 0.7f, 15.0f, 0.7f, 0.25f},  // MediumHall2: brighter
    {0.95f, 2.3f, 2.0f, 0.4f, 25.0f, 0.65f, 0.35f}, // MediumHall3: darker, later
    {1.25f, 3.2f, 2.9f, 0.6f, 30.0f, 0.72f, 0.2f},  // LargeHall2
}};

// memcpy keeps the load free of alignment and aliasing rules for the vector type.
Float4 load4(const float* source) {
    Float4 value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

void store4(float* target, Float4 value) {
    std::memcpy(target, &value, sizeof value);
}

// Clearing the sign bit gives each lane's magnitude. The comparison yields all ones where it is at
// least kTinyMagnitude and zero elsewhere, and the AND zeroes the small lanes. A NaN lane also
// compares false and comes out as zero.
Float4 flushTiny4(Float4 value) {
    const Int4 bits = std::bit_cast<Int4>(value);
    const Float4 magnitude = std::bit_cast<Float4>(bits & 0x7fffffff);
    const Int4 keep = magnitude >= kTinyMagnitude;
    return std::bit_cast<Float4>(bits & keep);
}

// Unnormalised 4-point Hadamard transform in two butterfly stages.
Float4 hadamard4(Float4 value) {
    // For {a,b,c,d} the first stage gives {a+b, a-b, c+d, c-d}. The second gives {a+b+c+d,
    // a-b+c-d, a+b-c-d, a-b-c+d}, the four Hadamard rows.
    const Float4 pairs = value * Float4{1, -1, 1, -1} + __builtin_shufflevector(value, value, 1, 0, 3, 2);
    return pairs * Float4{1, 1, -1, -1} + __builtin_shufflevector(pairs, pairs, 2, 3, 0, 1);
}

bool isPrime(std::uint32_t value) {
    if (value < 2) {
        return false;
    }
    // Trial division up to the square root; called only on delay lengths in samples, which stay
    // small.
    for (std::uint32_t divisor = 2; divisor * divisor <= value; ++divisor) {
        if (value % divisor == 0) {
            return false;
        }
    }
    return true;
}

std::uint32_t samplesFor(double milliseconds, double sampleRate) {
    // Rounds to the nearest sample and clamps negative times to 0; for example 10 ms at 48000 Hz
    // gives 480.
    return static_cast<std::uint32_t>(std::max(0.0, std::round(milliseconds * 0.001 * sampleRate)));
}

std::uint32_t nextPrime(std::uint32_t value) {
    while (!isPrime(value)) {
        ++value;
    }
    return value;
}

// Gain per pass through a delay of `samples` that gives the decay time.
double decayGain(double samples, double sampleRate, double decaySeconds) {
    // An RT60 decay falls 60 dB in decaySeconds, so a pass of `samples` must fall
    // 60·samples/(sampleRate·decaySeconds) dB. For example, 2000 samples at 48000 Hz with 2 s
    // gives 10^-0.0625 ≈ 0.866.
    return std::pow(10.0, -3.0 * samples / (sampleRate * decaySeconds));
}

// Pole of a unity-DC one-pole low-pass whose gain at `omega` is `ratio` (< 1).
double dampingPole(double ratio, double omega) {
    // The filter is y = (1-p)x + p·y. Setting its squared gain at omega to ratio² gives a·p² −
    // 2b·p + a = 0, and this returns the root inside the unit circle. When the ratio is about 1
    // there is no damping, so the pole is 0 and the filter passes the signal unchanged.
    const double a = 1.0 - ratio * ratio;
    if (a < 1e-9) {
        return 0.0;
    }
    const double b = 1.0 - ratio * ratio * std::cos(omega);
    return (b - std::sqrt(std::max(0.0, b * b - a * a))) / a;
}

} // namespace

ReverbUnit::PresetParameters ReverbUnit::presetParameters(Preset preset) {
    // Out-of-range values are clamped to the nearest preset, unlike loadFactoryPreset(), which
    // ignores them.
    const int index = std::clamp(static_cast<int>(preset), 0, kPresetCount - 1);
    return kPresets[static_cast<std::size_t>(index)];
}

ReverbUnit::ReverbUnit() {
    // Starts the wet signal fully audible.
    fade_.snapTo(1.0f);
}

void ReverbUnit::loadFactoryPreset(Preset preset) {
    const int index = static_cast<int>(preset);
    if (index >= 0 && index < kPresetCount) {
        // Only records the request; process() picks it up on the render thread and fades across
        // the change.
        requestedPreset_.store(index, std::memory_order_relaxed);
    }
}

ReverbUnit::Preset ReverbUnit::preset() const {
    // Returns the requested preset, which may still be fading in behind the active one.
    return static_cast<Preset>(requestedPreset_.load(std::memory_order_relaxed));
}

ReverbUnit::Tuning ReverbUnit::makeTuning(const PresetParameters& parameters, double sampleRate) {
    Tuning tuning;
    const double size = parameters.size;
    const double lowDecay = parameters.lowDecaySeconds;
    const double midDecay = parameters.midDecaySeconds;
    // Capping the ratio at 1 keeps treble from decaying slower than the mids, so dampingPole
    // always gets a ratio of at most 1.
    const double highDecay = midDecay * std::min(1.0, static_cast<double>(parameters.highDecayRatio));
    const double dampingOmega =
        2.0 * std::numbers::pi * std::min(kDampingReferenceHz, 0.5 * sampleRate) / sampleRate;
    // The Hadamard matrix is orthogonal once scaled by 1/sqrt(8); the scale rides on the gains.
    const double matrixScale = 1.0 / std::sqrt(static_cast<double>(kLineCount));

    double meanEnergyGain = 0.0;
    for (std::size_t line = 0; line < kLineCount; ++line) {
        // Each line is at least 2 samples, then raised to the next prime.
        const std::uint32_t delay =
            nextPrime(std::max<std::uint32_t>(2, samplesFor(kLineDelaysMs[line] * size, sampleRate)));
        const double midGain = decayGain(delay, sampleRate, midDecay);
        const double lowGain = decayGain(delay, sampleRate, lowDecay);
        const double highGain = decayGain(delay, sampleRate, highDecay);
        // The ratio of per-pass gains is what the one-pole low-pass must apply at the damping
        // frequency.
        const double pole = dampingPole(highGain / midGain, dampingOmega);
        tuning.lineDelays[line] = delay;
        tuning.midGains[line] = static_cast<float>(midGain * matrixScale);
        // With low the low-passed line output, midGain·out + offset·low gives midGain in the mids
        // and lowGain at DC, which makes a low shelf.
        tuning.lowGainOffsets[line] = static_cast<float>((lowGain - midGain) * matrixScale);
        tuning.dampingFeeds[line] = static_cast<float>(1.0 - pole);
        tuning.dampingPoles[line] = static_cast<float>(pole);
        // 1/(1−g²) is the energy a loop with per-pass gain g sums to, from the series of g^2n.
        // This averages it over the lines, using the gain before matrixScale.
        meanEnergyGain += 1.0 / (1.0 - midGain * midGain) / kLineCount;
    }

    const double diffuserScale = std::clamp(size, 0.5, 1.2);
    for (std::size_t stage = 0; stage < kDiffuserCount; ++stage) {
        tuning.diffuserDelays[stage] =
            std::max<std::uint32_t>(1, samplesFor(kDiffuserDelaysMs[stage] * diffuserScale, sampleRate));
    }
    tuning.diffusion = parameters.diffusion;
    tuning.preDelay = samplesFor(parameters.preDelayMs, sampleRate);
    for (std::size_t tap = 0; tap < kEarlyTapCount; ++tap) {
        tuning.earlyDelays[tap] =
            std::max<std::uint32_t>(1, samplesFor(kEarlyDelaysMs[tap] * size, sampleRate));
        tuning.earlyGains[tap] = kEarlyShape[tap] * parameters.earlyLevel;
    }
    // A long decay stores more energy; trim it so presets sit at similar loudness.
    tuning.tailGain = static_cast<float>(kTailLevel / std::sqrt(std::sqrt(meanEnergyGain)));
    return tuning;
}

void ReverbUnit::prepare(double sampleRate, int maxFrames) {
    (void)maxFrames; // works sample by sample: no scratch buffers
    // Non-finite or non-positive rates fall back to kSampleRate, so later divisions stay finite.
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : kSampleRate;
    lowCrossoverCoefficient_ =
        static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kLowCrossoverHz / sampleRate_));

    std::uint32_t longestLine = 0;
    std::uint32_t longestDiffuser = 0;
    std::uint32_t longestInput = 0;
    // Buffers are sized over every preset, so a preset switch on the render thread never
    // reallocates.
    for (int index = 0; index < kPresetCount; ++index) {
        Tuning& tuning = tunings_[static_cast<std::size_t>(index)];
        tuning = makeTuning(kPresets[static_cast<std::size_t>(index)], sampleRate_);
        longestLine =
            std::max(longestLine, *std::max_element(tuning.lineDelays.begin(), tuning.lineDelays.end()));
        longestDiffuser = std::max(
            longestDiffuser, *std::max_element(tuning.diffuserDelays.begin(), tuning.diffuserDelays.end()));
        longestInput = std::max({longestInput, tuning.preDelay,
                                 *std::max_element(tuning.earlyDelays.begin(), tuning.earlyDelays.end())});
    }
    // Powers of two, so positions wrap with a mask.
    tankMask_ = std::bit_ceil(longestLine + 1) - 1;
    // bit_ceil(longest+1) keeps the buffer longer than any delay, so a read at position−delay
    // never lands on the slot being written. For example, a longest delay of 4096 gives 8192
    // slots.
    diffuserMask_ = std::bit_ceil(longestDiffuser + 1) - 1;
    // The input buffer serves both the pre-delay and the early taps, so it is sized for the
    // longest of either.
    inputMask_ = std::bit_ceil(longestInput + 1) - 1;
    tank_.assign((static_cast<std::size_t>(tankMask_) + 1) * kLineCount, 0.0f);
    diffuser_.assign((static_cast<std::size_t>(diffuserMask_) + 1) * kDiffuserCount, 0.0f);
    input_.assign(static_cast<std::size_t>(inputMask_) + 1, 0.0f);

    mix_.prepare(sampleRate_);
    // For example, 0.005 s at 48000 Hz gives 240 frames; at least 1.
    fadeFrames_ = std::max(1, static_cast<int>(std::lround(kPresetFadeSeconds * sampleRate_)));
    fade_.setLength(fadeFrames_);
    reset();
}

void ReverbUnit::clearTank() noexcept {
    std::fill(tank_.begin(), tank_.end(), 0.0f);
    std::fill(diffuser_.begin(), diffuser_.end(), 0.0f);
    lowStates_.fill(0.0f);
    dampingStates_.fill(0.0f);
}

void ReverbUnit::reset() {
    clearTank();
    std::fill(input_.begin(), input_.end(), 0.0f);
    writePosition_ = 0;
    // Adopts any pending request directly, without a fade.
    activePreset_ = requestedPreset_.load(std::memory_order_relaxed);
    fadeOutRemaining_ = 0;
    fade_.snapTo(1.0f);
    mix_.snap();
}

void ReverbUnit::beginPresetFade() noexcept {
    fade_.setTarget(0.0f);
    fadeOutRemaining_ = fadeFrames_;
}

void ReverbUnit::process(float* const* channels, int channelCount, int frames) noexcept {
    if (tank_.empty() || channels == nullptr || channelCount <= 0 || frames <= 0) {
        return;
    }
    mix_.update();
    // A request made during a fade-out is not started again; it is read when that fade ends.
    if (fadeOutRemaining_ == 0 && requestedPreset_.load(std::memory_order_relaxed) != activePreset_) {
        beginPresetFade();
    }

    const bool stereo = channelCount >= 2;
    const std::array<const float*, 2> wet{wet_[0].data(), wet_[1].data()};
    int done = 0;
    while (done < frames) {
        // Capped at kChunkFrames because wet_ holds that many frames.
        int count = std::min(frames - done, kChunkFrames);
        if (fadeOutRemaining_ > 0) {
            // Makes the fade-out end exactly on a chunk boundary, where the switch below happens.
            count = std::min(count, fadeOutRemaining_);
        }
        const std::array<float*, 2> out{channels[0] + done, stereo ? channels[1] + done : nullptr};
        // True during both the fade-out and the fade-in, which picks the per-frame fade path.
        const bool fading = fade_.isRamping();
        if (stereo && fading) {
            render<true, true>(out[0], out[1], count);
        } else if (stereo) {
            render<true, false>(out[0], out[1], count);
        } else if (fading) {
            render<false, true>(out[0], nullptr, count);
        } else {
            render<false, false>(out[0], nullptr, count);
        }
        // Mono blends one channel, matching the folded wet signal render() writes to wet_[0].
        mix_.blend(out.data(), wet.data(), stereo ? 2 : 1, count);
        done += count;

        if (fadeOutRemaining_ > 0) {
            fadeOutRemaining_ -= count;
            if (fadeOutRemaining_ == 0) {
                // The wet signal is silent now. The old tail cannot continue through
                // the new delays without a jump, so the new preset starts empty.
                activePreset_ = requestedPreset_.load(std::memory_order_relaxed);
                clearTank();
                fade_.setTarget(1.0f);
            }
        }
    }
}

template <bool Stereo, bool Fading>
void ReverbUnit::render(const float* left, const float* right, int frames) noexcept {
    const Tuning& tuning = tunings_[static_cast<std::size_t>(activePreset_)];
    float* const tank = tank_.data();
    float* const diffuser = diffuser_.data();
    float* const input = input_.data();
    const std::uint32_t tankMask = tankMask_;
    const std::uint32_t diffuserMask = diffuserMask_;
    const std::uint32_t inputMask = inputMask_;
    // Copies into locals so the loop does not reread members through the buffer pointers.
    const std::array<std::uint32_t, kLineCount> lineDelays = tuning.lineDelays;
    const std::array<std::uint32_t, kDiffuserCount> diffuserDelays = tuning.diffuserDelays;
    const std::array<std::uint32_t, kEarlyTapCount> earlyDelays = tuning.earlyDelays;
    const std::array<float, kEarlyTapCount> earlyGains = tuning.earlyGains;
    const std::uint32_t preDelay = tuning.preDelay;
    const float diffusion = tuning.diffusion;

    const Float4 midGain0 = load4(tuning.midGains.data());
    const Float4 midGain1 = load4(tuning.midGains.data() + 4);
    const Float4 lowOffset0 = load4(tuning.lowGainOffsets.data());
    const Float4 lowOffset1 = load4(tuning.lowGainOffsets.data() + 4);
    const Float4 dampingFeed0 = load4(tuning.dampingFeeds.data());
    const Float4 dampingFeed1 = load4(tuning.dampingFeeds.data() + 4);
    const Float4 dampingPole0 = load4(tuning.dampingPoles.data());
    const Float4 dampingPole1 = load4(tuning.dampingPoles.data() + 4);
    const Float4 inputSigns0 = load4(kInputSigns.data());
    const Float4 inputSigns1 = load4(kInputSigns.data() + 4);
    const Float4 leftTap0 = load4(kLeftSigns.data()) * tuning.tailGain;
    const Float4 leftTap1 = load4(kLeftSigns.data() + 4) * tuning.tailGain;
    const Float4 rightTap0 = load4(kRightSigns.data()) * tuning.tailGain;
    const Float4 rightTap1 = load4(kRightSigns.data() + 4) * tuning.tailGain;
    const float lowCoefficient = lowCrossoverCoefficient_;

    Float4 low0 = load4(lowStates_.data());
    Float4 low1 = load4(lowStates_.data() + 4);
    Float4 damped0 = load4(dampingStates_.data());
    Float4 damped1 = load4(dampingStates_.data() + 4);
    std::uint32_t position = writePosition_;

    float* const wetLeft = wet_[0].data();
    float* const wetRight = wet_[1].data();
    float fade = fade_.current();

    for (int frame = 0; frame < frames; ++frame, ++position) {
        if constexpr (Fading) {
            fade = fade_.next();
        }
        const float inLeft = left[frame];
        const float inRight = Stereo ? right[frame] : inLeft;
        // The tank is fed one channel: stereo input is averaged.
        input[position & inputMask] = Stereo ? 0.5f * (inLeft + inRight) : inLeft;

        float earlyLeft = 0.0f;
        float earlyRight = 0.0f;
#pragma GCC unroll 4
        for (std::size_t tap = 0; tap < kEarlyTapCount / 2; ++tap) {
            // The position wraps at 2^32, a multiple of every power-of-two buffer size, so masked
            // unsigned subtraction stays correct across the wrap.
            earlyLeft += earlyGains[tap] * input[(position - earlyDelays[tap]) & inputMask];
            earlyRight += earlyGains[tap + 4] * input[(position - earlyDelays[tap + 4]) & inputMask];
        }

        // Only the diffuser and tank path is pre-delayed; the early taps read the input directly.
        float diffused = input[(position - preDelay) & inputMask];
        float* const diffuserRow =
            diffuser + static_cast<std::size_t>(position & diffuserMask) * kDiffuserCount;
#pragma GCC unroll 4
        // Each stage is an all-pass (stored = x − g·d, out = d + g·stored) with its own column in
        // the interleaved rows.
        for (std::size_t stage = 0; stage < kDiffuserCount; ++stage) {
            const float delayed =
                diffuser[static_cast<std::size_t>((position - diffuserDelays[stage]) & diffuserMask) *
                             kDiffuserCount +
                         stage];
            // Only the stored value is flushed, which keeps the flush off the chain through the stages.
            const float stored = diffused - diffusion * delayed;
            diffuserRow[stage] = flushTiny(stored);
            diffused = delayed + diffusion * stored;
        }

        auto tapOf = [&](std::size_t line) {
            return tank[static_cast<std::size_t>((position - lineDelays[line]) & tankMask) * kLineCount +
                        line];
        };
        // All eight taps are read before this frame's row is written; each delay is at least 2 and
        // shorter than the buffer, so no tap hits that row.
        const Float4 out0{tapOf(0), tapOf(1), tapOf(2), tapOf(3)};
        const Float4 out1{tapOf(4), tapOf(5), tapOf(6), tapOf(7)};

        const Float4 leftSum = out0 * leftTap0 + out1 * leftTap1;
        const Float4 rightSum = out0 * rightTap0 + out1 * rightTap1;
        // Gives {L0+L2, L1+L3, R0+R2, R1+R3}, so the two sums below finish each horizontal add.
        const Float4 halves = __builtin_shufflevector(leftSum, rightSum, 0, 1, 4, 5) +
                              __builtin_shufflevector(leftSum, rightSum, 2, 3, 6, 7);
        // The output comes from the raw line taps before the loop filter, and the early
        // reflections are added here, so the fade applies to them too.
        const float tailLeft = halves[0] + halves[1] + earlyLeft;
        const float tailRight = halves[2] + halves[3] + earlyRight;

        // Loop filter: a low shelf sets the bass decay, a one-pole low-pass the treble decay.
        low0 = flushTiny4(low0 + lowCoefficient * (out0 - low0));
        low1 = flushTiny4(low1 + lowCoefficient * (out1 - low1));
        // A unity-DC one-pole low-pass after the low shelf, so treble decays at the highDecayRatio
        // rate.
        damped0 = flushTiny4(dampingFeed0 * (midGain0 * out0 + lowOffset0 * low0) + dampingPole0 * damped0);
        damped1 = flushTiny4(dampingFeed1 * (midGain1 * out1 + lowOffset1 * low1) + dampingPole1 * damped1);

        // Splitting the sum and difference of the two halves into hadamard4 forms the 8-point
        // Hadamard. kInputSigns then injects the diffused input with opposite signs into the two
        // halves.
        const Float4 feedback0 = hadamard4(damped0 + damped1) + inputSigns0 * diffused;
        const Float4 feedback1 = hadamard4(damped0 - damped1) + inputSigns1 * diffused;
        float* const tankRow = tank + static_cast<std::size_t>(position & tankMask) * kLineCount;
        store4(tankRow, feedback0);
        store4(tankRow + 4, feedback1);

        if constexpr (Stereo) {
            wetLeft[frame] = tailLeft * fade;
            wetRight[frame] = tailRight * fade;
        } else {
            wetLeft[frame] = (tailLeft + tailRight) * (kMonoFold * fade);
        }
    }

    // Saves the position and filter states for the next chunk and call.
    writePosition_ = position;
    store4(lowStates_.data(), low0);
    store4(lowStates_.data() + 4, low1);
    store4(dampingStates_.data(), damped0);
    store4(dampingStates_.data() + 4, damped1);
}

} // namespace vorlix::audio
