/*
 * Runs a chain of biquad bands over the channels in place, then a global gain. Setters clamp
 * values into atomics; process reads them once per block through updateTargets, which either snaps
 * each band's ramps (after reset) or sets them gliding toward the new targets. While any band's
 * frequency, bandwidth or gain ramps, process works in sub-blocks and advance redesigns that
 * band's coefficients for each piece. A change of filter type fades the band's presence to zero,
 * switches the type, then fades back in, and processBands runs steady bands as one cascade but
 * gliding or fading bands alone, keeping their place in the chain.
 */
#include "audio/units/EqUnit.h"

#include "audio/units/Decibels.h"

#include <algorithm>
#include <cmath>

namespace vorlix::audio {

namespace {

// Rejects values outside the enum, such as one cast from an arbitrary int, so the stored type is
// always one that filterType's cast and design's switch handle.
bool isKnownType(EqUnit::FilterType type) {
    switch (type) {
    case EqUnit::FilterType::Parametric:
    case EqUnit::FilterType::LowPass:
    case EqUnit::FilterType::HighPass:
    case EqUnit::FilterType::LowShelf:
    case EqUnit::FilterType::HighShelf:
        return true;
    }
    return false;
}

// Applies `ramp` sample by sample to every channel, leaving it where the last channel ended.
template <typename Function>
void forEachChannelWithRamp(LinearRamp<float>& ramp, float* const* channels, int channelCount, int offset,
                            int frames, Function function) {
    // Each channel starts from the same saved ramp, so all channels get identical ramp values and
    // the ramp advances by one piece in total rather than once per channel.
    const LinearRamp<float> start = ramp;
    for (int c = 0; c < channelCount; ++c) {
        ramp = start;
        function(c, channels[c] + offset, frames, ramp);
    }
}

} // namespace

// A negative band count gives zero bands. cascadeSections_ has one slot per band and
// cascadeStates_ two, one per channel slot, so processBands can never collect more bands than
// there are slots. Preparing with defaults lets process run before the host calls prepare.
EqUnit::EqUnit(int bandCount)
    : parameters_(static_cast<std::size_t>(std::max(0, bandCount))),
      bands_(static_cast<std::size_t>(std::max(0, bandCount))), cascadeSections_(bands_.size()),
      cascadeStates_(2 * bands_.size()) {
    prepare(kSampleRate, kMaxRenderFrames);
}

// The limit scales with the current rate: halving the rate halves the highest frequency a band may
// take.
float EqUnit::maximumFrequency() const noexcept {
    return kMaximumFrequencyRatio * static_cast<float>(sampleRate_.load(std::memory_order_relaxed));
}

void EqUnit::setGlobalGain(float dB) {
    storeClamped(globalGainDb_, dB, kMinimumGainDb, kMaximumGainDb);
}

float EqUnit::globalGain() const {
    return globalGainDb_.load(std::memory_order_relaxed);
}

void EqUnit::setFilterType(int band, FilterType type) {
    if (isValidBand(band) && isKnownType(type)) {
        parameters_[static_cast<std::size_t>(band)].type.store(static_cast<int>(type),
                                                               std::memory_order_relaxed);
    }
}

// Out-of-range band indices fall back to defaults here and in the other getters, and setters
// ignore them.
EqUnit::FilterType EqUnit::filterType(int band) const {
    if (!isValidBand(band)) {
        return kDefaultFilterType;
    }
    return static_cast<FilterType>(
        parameters_[static_cast<std::size_t>(band)].type.load(std::memory_order_relaxed));
}

// The upper bound uses the rate at call time; prepare lowers stored frequencies if the rate later
// drops.
void EqUnit::setFrequency(int band, float hz) {
    if (isValidBand(band)) {
        storeClamped(parameters_[static_cast<std::size_t>(band)].frequency, hz, kMinimumFrequency,
                     maximumFrequency());
    }
}

float EqUnit::frequency(int band) const {
    if (!isValidBand(band)) {
        return kDefaultFrequency;
    }
    return parameters_[static_cast<std::size_t>(band)].frequency.load(std::memory_order_relaxed);
}

void EqUnit::setBandwidth(int band, float octaves) {
    if (isValidBand(band)) {
        storeClamped(parameters_[static_cast<std::size_t>(band)].bandwidth, octaves, kMinimumBandwidth,
                     kMaximumBandwidth);
    }
}

float EqUnit::bandwidth(int band) const {
    if (!isValidBand(band)) {
        return kDefaultBandwidth;
    }
    return parameters_[static_cast<std::size_t>(band)].bandwidth.load(std::memory_order_relaxed);
}

void EqUnit::setGain(int band, float dB) {
    if (isValidBand(band)) {
        storeClamped(parameters_[static_cast<std::size_t>(band)].gain, dB, kMinimumGainDb, kMaximumGainDb);
    }
}

float EqUnit::gain(int band) const {
    if (!isValidBand(band)) {
        return 0.0f;
    }
    return parameters_[static_cast<std::size_t>(band)].gain.load(std::memory_order_relaxed);
}

void EqUnit::setBypass(int band, bool bypass) {
    if (isValidBand(band)) {
        parameters_[static_cast<std::size_t>(band)].bypass.store(bypass, std::memory_order_relaxed);
    }
}

bool EqUnit::bypass(int band) const {
    if (!isValidBand(band)) {
        return false;
    }
    return parameters_[static_cast<std::size_t>(band)].bypass.load(std::memory_order_relaxed);
}

// The frame limit is unused because bands filter the host buffers in place and need no scratch. A
// non-finite or non-positive rate keeps the previous one.
void EqUnit::prepare(double sampleRate, int /*maxFrames*/) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        sampleRate_.store(sampleRate, std::memory_order_relaxed);
    }
    const double rate = sampleRate_.load(std::memory_order_relaxed);
    const int rampLength = static_cast<int>(std::lround(kRampSeconds * rate));
    // A lower rate lowers the frequency limit; keep what the getters report honest.
    for (BandParameters& parameters : parameters_) {
        parameters.frequency.store(
            std::min(parameters.frequency.load(std::memory_order_relaxed), maximumFrequency()),
            std::memory_order_relaxed);
    }
    for (Band& band : bands_) {
        band.logFrequency.setLength(rampLength);
        band.bandwidth.setLength(rampLength);
        band.gain.setLength(rampLength);
        // Half length, so a type change's fade out plus fade in lasts about one full ramp.
        band.presence.setLength(rampLength / 2);
    }
    globalGain_.setLength(rampLength);
    // Marks a snap so the next process jumps every ramp to its target and redesigns, instead of
    // gliding from stale values.
    reset();
}

void EqUnit::reset() {
    for (Band& band : bands_) {
        for (BiquadState& state : band.states) {
            state.reset();
        }
    }
    snapPending_ = true;
}

void EqUnit::updateTargets(Band& band, const BandParameters& parameters, bool snap) noexcept {
    const auto requestedType = static_cast<FilterType>(parameters.type.load(std::memory_order_relaxed));
    const bool bypassed = parameters.bypass.load(std::memory_order_relaxed);
    const float hz = std::clamp(parameters.frequency.load(std::memory_order_relaxed), kMinimumFrequency,
                                maximumFrequency());
    // log2 is recomputed only on change. Frequency ramps in log2, so a glide moves evenly in
    // octaves: from 100 Hz to 400 Hz it passes 200 Hz halfway.
    if (hz != band.lastFrequency) {
        band.lastFrequency = hz;
        band.lastLogFrequency = std::log2(hz);
    }
    const float bandwidth = parameters.bandwidth.load(std::memory_order_relaxed);
    const float gain = parameters.gain.load(std::memory_order_relaxed);
    // Bypass is a presence of 0, so toggling it fades the band rather than switching abruptly.
    const float presence = bypassed ? 0.0f : 1.0f;
    if (snap) {
        band.type = requestedType;
        band.logFrequency.snapTo(band.lastLogFrequency);
        band.bandwidth.snapTo(bandwidth);
        band.gain.snapTo(gain);
        band.presence.snapTo(presence);
        design(band);
        return;
    }
    band.logFrequency.setTarget(band.lastLogFrequency);
    band.bandwidth.setTarget(bandwidth);
    band.gain.setTarget(gain);
    if (requestedType == band.type) {
        band.presence.setTarget(presence);
    } else if (band.presence.current() == 0.0f && !band.presence.isRamping()) {
        band.type = requestedType;
        design(band);
        band.presence.setTarget(presence);
    } else {
        // A different filter is not a small step from the current one: fade out, switch, fade in.
        band.presence.setTarget(0.0f);
    }
}

void EqUnit::design(Band& band) const noexcept {
    const double rate = sampleRate_.load(std::memory_order_relaxed);
    // Coefficients follow the ramps' current values, so design must run after the ramps are moved
    // to the point the coefficients should match.
    const double hz = std::exp2(static_cast<double>(band.logFrequency.current()));
    switch (band.type) {
    case FilterType::LowPass:
        band.coefficients = BiquadCoefficients::lowPass(rate, hz);
        break;
    case FilterType::HighPass:
        band.coefficients = BiquadCoefficients::highPass(rate, hz);
        break;
    case FilterType::LowShelf:
        // Shelves and peaking take the gain in dB; low-pass and high-pass ignore gain and
        // bandwidth.
        band.coefficients = BiquadCoefficients::lowShelf(rate, hz, band.gain.current());
        break;
    case FilterType::HighShelf:
        band.coefficients = BiquadCoefficients::highShelf(rate, hz, band.gain.current());
        break;
    case FilterType::Parametric:
        band.coefficients = BiquadCoefficients::peaking(
            rate, hz, BiquadCoefficients::qFromBandwidth(band.bandwidth.current()), band.gain.current());
        break;
    }
}

// The ramps jump a whole piece at once and the coefficients are designed for its end point;
// callers that glide capture the old coefficients first.
void EqUnit::advance(Band& band, int frames) const noexcept {
    band.logFrequency.skip(frames);
    band.bandwidth.skip(frames);
    band.gain.skip(frames);
    design(band);
}

bool EqUnit::bandMoves(const Band& band) const noexcept {
    return band.logFrequency.isRamping() || band.bandwidth.isRamping() || band.gain.isRamping();
}

// A peaking band or shelf at exactly 0 dB passes the signal unchanged and is
// skipped: default bands cost nothing.
bool EqUnit::isTransparent(const Band& band) const noexcept {
    // Low-pass and high-pass change the signal even at 0 dB, so they are never skipped; a moving
    // band is not skipped because its gain has not settled.
    return band.type != FilterType::LowPass && band.type != FilterType::HighPass &&
           band.gain.current() == 0.0f && !bandMoves(band);
}

void EqUnit::processFading(Band& band, float* const* channels, int channelCount, int offset,
                           int frames) noexcept {
    // Blends dry and filtered per sample by presence, in double: at presence 0.25 the output is x
    // + 0.25 (y − x). The filter keeps running while faded, so its history stays current.
    forEachChannelWithRamp(band.presence, channels, channelCount, offset, frames,
                           [&band](int c, float* samples, int count, LinearRamp<float>& presence) {
                               BiquadState& state = band.states[static_cast<std::size_t>(c)];
                               for (int i = 0; i < count; ++i) {
                                   const double x = samples[i];
                                   const double y = state.processSample(band.coefficients, x);
                                   samples[i] = static_cast<float>(x + presence.next() * (y - x));
                               }
                           });
}

void EqUnit::processBands(float* const* channels, int channelCount, int offset, int frames) noexcept {
    // Fully present bands are collected and run as one cascade; a band that fades
    // in or out runs on its own, in its place in the chain.
    int pending = 0;
    const auto runPending = [&] {
        processBiquadCascade(cascadeSections_.data(), cascadeStates_.data(), pending, channels, channelCount,
                             offset, frames);
        pending = 0;
    };
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        Band& band = bands_[b];
        // A moving band that is neither fading nor off glides its coefficients over the piece. The
        // pending cascade runs first so the bands before it are applied in chain order.
        if (bandMoves(band) && !band.presence.isRamping() && band.presence.current() != 0.0f) {
            const BiquadCoefficients from = band.coefficients;
            advance(band, frames);
            runPending();
            const std::array<BiquadState*, kMaximumChannels> states{&band.states[0], &band.states[1]};
            processBiquadGlide(from, band.coefficients, states.data(), channels, channelCount, offset,
                               frames);
            continue;
        }
        // A fading or silent band still advances its ramps so its coefficients keep up.
        if (bandMoves(band)) {
            advance(band, frames);
        }
        if (band.presence.isRamping()) {
            runPending();
            processFading(band, channels, channelCount, offset, frames);
        } else if (band.presence.current() == 0.0f || isTransparent(band)) {
            // Nothing to run. A transparent band picks up from an empty history without
            // a trace, and a faded-out one fades back in over its own start.
            for (BiquadState& state : band.states) {
                // Cleared history avoids replaying an old state when the band starts filtering
                // again.
                state.reset();
            }
            if (band.presence.current() == 0.0f) {
                // Faded out: a waiting type change can happen now.
                updateTargets(band, parameters_[b], false);
            }
        } else {
            // pending grows at most once per band, so the slot stays within the arrays sized in
            // the constructor.
            const auto slot = static_cast<std::size_t>(pending);
            cascadeSections_[slot] = &band.coefficients;
            cascadeStates_[2 * slot] = &band.states[0];
            cascadeStates_[2 * slot + 1] = &band.states[1];
            ++pending;
        }
    }
    // Runs whatever steady bands remain after the last band.
    runPending();
}

void EqUnit::applyGlobalGain(float* const* channels, int channelCount, int offset, int frames) noexcept {
    // Per-sample gain only while ramping; a settled unity gain costs nothing.
    if (globalGain_.isRamping()) {
        forEachChannelWithRamp(globalGain_, channels, channelCount, offset, frames,
                               [](int, float* samples, int count, LinearRamp<float>& gain) {
                                   for (int i = 0; i < count; ++i) {
                                       samples[i] *= gain.next();
                                   }
                               });
    } else if (globalGain_.current() != 1.0f) {
        const float gain = globalGain_.current();
        for (int c = 0; c < channelCount; ++c) {
            float* samples = channels[c] + offset;
            for (int i = 0; i < frames; ++i) {
                samples[i] *= gain;
            }
        }
    }
}

void EqUnit::process(float* const* channels, int channelCount, int frames) noexcept {
    channelCount = std::min(channelCount, kMaximumChannels);
    if (channelCount <= 0 || frames <= 0) {
        return;
    }
    // Read and cleared before use, so a snap applies to exactly one block.
    const bool snap = snapPending_;
    snapPending_ = false;

    const float globalDb = globalGainDb_.load(std::memory_order_relaxed);
    // The dB-to-gain conversion runs only when the setting changes.
    if (globalDb != lastGlobalGainDb_) {
        lastGlobalGainDb_ = globalDb;
        lastGlobalGain_ = decibelsToGain(globalDb);
    }
    if (snap) {
        globalGain_.snapTo(lastGlobalGain_);
    } else {
        globalGain_.setTarget(lastGlobalGain_);
    }
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        updateTargets(bands_[b], parameters_[b], snap);
    }

    for (int offset = 0; offset < frames;) {
        // While any band moves, work in short pieces so its coefficients follow closely.
        const bool anyBandMoves =
            std::any_of(bands_.begin(), bands_.end(), [this](const Band& band) { return bandMoves(band); });
        // Re-evaluated each piece, since ramps can finish mid-block and the rest then runs in one
        // piece.
        const int count = anyBandMoves ? std::min(kSubBlockFrames, frames - offset) : frames - offset;
        processBands(channels, channelCount, offset, count);
        applyGlobalGain(channels, channelCount, offset, count);
        offset += count;
    }

    // Filter state is flushed once per block rather than per sample.
    for (Band& band : bands_) {
        for (BiquadState& state : band.states) {
            state.flushTiny();
        }
    }
}

} // namespace vorlix::audio
