/*
 * Implements a feedback delay with one power-of-two ring buffer per channel. Setters clamp and
 * store atomics. process() reads them once per block in updateTargets, snapping the ramps after
 * prepare or reset and gliding them otherwise. Each block is cut into pieces, and each piece is
 * read from the line with Hermite interpolation, low-passed, written back with feedback and soft
 * limiting, and then mixed into the output.
 */
#include "audio/units/DelayUnit.h"

#include "audio/units/SoftLimit.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vorlix::audio {

namespace {

// Cubic Hermite interpolation between the tap at the read position (fraction 0)
// and the one before it (fraction 1), with one more tap on either side.
struct HermiteTaps {
    float after;
    float at;
    float before;
    float twoBefore;

    explicit HermiteTaps(float t) {
        const float t2 = t * t;
        const float t3 = t2 * t;
        after = -0.5f * t + t2 - 0.5f * t3;
        at = 1.0f - 2.5f * t2 + 1.5f * t3;
        before = 0.5f * t + 2.0f * t2 - 1.5f * t3;
        twoBefore = -0.5f * t2 + 0.5f * t3;
    }

    float read(const float* line, std::size_t index, std::size_t mask) const {
        return after * line[(index + 1) & mask] + at * line[index] + before * line[(index - 1) & mask] +
               twoBefore * line[(index - 2) & mask];
    }
};

} // namespace

// Values below two samples are raised when used, in updateTargets, rather than here.
void DelayUnit::setDelayTime(double seconds) {
    storeClamped(delayTime_, seconds, 0.0, kMaximumDelayTime);
}

void DelayUnit::setFeedback(float percent) {
    // A negative value inverts the echo on each pass through the loop.
    storeClamped(feedback_, percent, -kMaximumFeedback, kMaximumFeedback);
}

void DelayUnit::setLowPassCutoff(float hz) {
    storeClamped(cutoff_, hz, kMinimumCutoff, maximumCutoff());
}

void DelayUnit::prepare(double sampleRate, int /*maxFrames*/) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) {
        sampleRate_.store(sampleRate, std::memory_order_relaxed);
    }
    const double rate = sampleRate_.load(std::memory_order_relaxed);
    cutoff_.store(std::min(cutoff_.load(std::memory_order_relaxed), maximumCutoff()),
                  std::memory_order_relaxed);
    // At 48 kHz this is 96000 samples; 96004 rounds up to a line of 131072, so mask_ is 131071.
    maximumDelaySamples_ = std::max(kMinimumDelaySamples, kMaximumDelayTime * rate);
    // Power-of-two length so wrapping is a mask; the margin covers the interpolation taps.
    const auto length = std::bit_ceil(static_cast<std::size_t>(std::ceil(maximumDelaySamples_)) + 4);
    for (std::vector<float>& line : lines_) {
        line.assign(length, 0.0f);
    }
    mask_ = length - 1;
    // At 48 kHz the ramps last 960 frames and the delay glide 4800.
    const int rampLength = static_cast<int>(std::lround(kRampSeconds * rate));
    delaySamples_.setLength(static_cast<int>(std::lround(kDelayGlideSeconds * rate)));
    feedbackGain_.setLength(rampLength);
    mix_.prepare(rate);
    logCutoff_.setLength(rampLength);
    reset();
}

void DelayUnit::reset() {
    for (std::vector<float>& line : lines_) {
        std::fill(line.begin(), line.end(), 0.0f);
    }
    for (BiquadState& state : lowPassStates_) {
        state.reset();
    }
    writeIndex_ = 0;
    // The next process() snaps every ramp to its target instead of gliding from stale values.
    snapPending_ = true;
}

void DelayUnit::updateTargets(bool snap) noexcept {
    const double rate = sampleRate_.load(std::memory_order_relaxed);
    // Delay in samples: for example, 0.5 s at 48 kHz is 24000, held between two samples and the
    // line's limit.
    const double delay = std::clamp(delayTime_.load(std::memory_order_relaxed) * rate, kMinimumDelaySamples,
                                    maximumDelaySamples_);
    // 50 % becomes 0.4975, so even 100 % stays below unity loop gain.
    const float feedback = feedback_.load(std::memory_order_relaxed) / 100.0f * kLoopGain;
    const float cutoff = std::clamp(cutoff_.load(std::memory_order_relaxed), kMinimumCutoff, maximumCutoff());
    // log2 runs only when the cut-off changes. The cut-off ramps in log2, so a sweep moves evenly
    // in octaves.
    if (cutoff != lastCutoff_) {
        lastCutoff_ = cutoff;
        lastLogCutoff_ = std::log2(cutoff);
    }
    if (snap) {
        delaySamples_.snapTo(delay);
        feedbackGain_.snapTo(feedback);
        mix_.snap();
        logCutoff_.snapTo(lastLogCutoff_);
        designLowPass();
    } else {
        delaySamples_.setTarget(delay);
        feedbackGain_.setTarget(feedback);
        mix_.update();
        logCutoff_.setTarget(lastLogCutoff_);
    }
}

void DelayUnit::designLowPass() noexcept {
    lowPass_ = BiquadCoefficients::lowPass(sampleRate_.load(std::memory_order_relaxed),
                                           std::exp2(static_cast<double>(logCutoff_.current())));
}

void DelayUnit::readDelayed(int channelCount, int frames) noexcept {
    const std::size_t mask = mask_;
    // A steady delay shares one set of taps across the whole piece; a gliding delay computes taps
    // per frame and shares them across channels.
    if (!delaySamples_.isRamping()) {
        const double delay = delaySamples_.current();
        const auto whole = static_cast<std::size_t>(delay);
        const HermiteTaps taps(static_cast<float>(delay - static_cast<double>(whole)));
        for (int c = 0; c < channelCount; ++c) {
            const float* line = lines_[static_cast<std::size_t>(c)].data();
            float* delayed = delayed_[static_cast<std::size_t>(c)].data();
            const std::size_t start = writeIndex_ - whole;
            for (int i = 0; i < frames; ++i) {
                delayed[i] = taps.read(line, (start + static_cast<std::size_t>(i)) & mask, mask);
            }
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const double delay = delaySamples_.next();
        const auto whole = static_cast<std::size_t>(delay);
        const HermiteTaps taps(static_cast<float>(delay - static_cast<double>(whole)));
        const std::size_t index = (writeIndex_ + static_cast<std::size_t>(i) - whole) & mask;
        for (int c = 0; c < channelCount; ++c) {
            delayed_[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                taps.read(lines_[static_cast<std::size_t>(c)].data(), index, mask);
        }
    }
}

// Feeds the input and the filtered echo back into the line.
void DelayUnit::writeBack(float* const* channels, int channelCount, int offset, int frames) noexcept {
    const std::size_t mask = mask_;
    // Each channel replays the ramp from the same start, so all channels get the same gains; after
    // the last channel, feedbackGain_ has advanced by frames.
    const LinearRamp<float> feedbackStart = feedbackGain_;
    for (int c = 0; c < channelCount; ++c) {
        float* line = lines_[static_cast<std::size_t>(c)].data();
        const float* dry = channels[c] + offset;
        const float* wet = delayed_[static_cast<std::size_t>(c)].data();
        const auto write = [&](int i, float feedback) {
            line[(writeIndex_ + static_cast<std::size_t>(i)) & mask] =
                flushTiny(softLimit(dry[i] + feedback * wet[i], kLoopKnee, kLoopCeiling));
        };
        if (!feedbackGain_.isRamping()) {
            const float feedback = feedbackGain_.current();
            for (int i = 0; i < frames; ++i) {
                write(i, feedback);
            }
            continue;
        }
        feedbackGain_ = feedbackStart;
        for (int i = 0; i < frames; ++i) {
            write(i, feedbackGain_.next());
        }
    }
}

void DelayUnit::process(float* const* channels, int channelCount, int frames) noexcept {
    // Channels beyond kMaximumChannels pass through untouched, and before prepare the lines are
    // empty, so nothing is done.
    channelCount = std::min(channelCount, kMaximumChannels);
    if (channelCount <= 0 || frames <= 0 || lines_[0].empty()) {
        return;
    }
    updateTargets(snapPending_);
    snapPending_ = false;

    const BiquadCoefficients* section = &lowPass_;
    const std::array<BiquadState*, kMaximumChannels> states{&lowPassStates_[0], &lowPassStates_[1]};
    const std::array<float*, kMaximumChannels> delayed{delayed_[0].data(), delayed_[1].data()};
    for (int offset = 0; offset < frames;) {
        // A piece is read from the line before any of it is written back, so it may
        // not be longer than the shortest delay it uses.
        const double shortestDelay = std::min(delaySamples_.current(), delaySamples_.target());
        const bool cutoffMoves = logCutoff_.isRamping();
        // For a settled 1 s delay at 48 kHz a piece is 256 frames, or 32 while the cut-off moves;
        // a delay of 2.5 samples allows only one. Reading index+1 from writeIndex_ + i - whole
        // needs i + 1 < whole for every i in the piece.
        const int count = std::min({frames - offset, cutoffMoves ? kSubBlockFrames : kChunkFrames,
                                    static_cast<int>(shortestDelay) - 1});
        readDelayed(channelCount, count);
        if (cutoffMoves) {
            const BiquadCoefficients from = lowPass_;
            // Advances the cut-off ramp across the piece, designs at its new value and glides from
            // the previous design, so the filter is redesigned once per piece.
            logCutoff_.skip(count);
            designLowPass();
            processBiquadGlide(from, lowPass_, states.data(), delayed.data(), channelCount, 0, count);
        } else {
            // A settled cut-off keeps the same design and runs it as a one-section cascade.
            processBiquadCascade(&section, states.data(), 1, delayed.data(), channelCount, 0, count);
        }
        // writeBack takes the dry input from channels, so it must run before the blend that writes
        // the output into those buffers.
        writeBack(channels, channelCount, offset, count);
        std::array<float*, kMaximumChannels> out{};
        for (int c = 0; c < channelCount; ++c) {
            out[static_cast<std::size_t>(c)] = channels[c] + offset;
        }
        mix_.blend(out.data(), delayed.data(), channelCount, count);
        writeIndex_ = (writeIndex_ + static_cast<std::size_t>(count)) & mask_;
        offset += count;
    }
    // Once per block, after all pieces, filter state that has decayed below the floor is set to
    // exact zero.
    for (BiquadState& state : lowPassStates_) {
        state.flushTiny();
    }
}

} // namespace vorlix::audio
