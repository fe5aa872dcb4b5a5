#include "audio/units/TimePitchProcessor.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlix::audio {

namespace {

using Stretcher = RubberBand::RubberBandStretcher;

// After a reset, mixed transients never reset the phases of the fundamental range, so they start out
// inconsistent and a steady note can stay partly cancelled. Crisp transients over the first onset lock
// every phase to the input; mixed takes over once the stretcher has settled.
constexpr Stretcher::Options kSteadyTransients = Stretcher::OptionTransientsMixed;
constexpr Stretcher::Options kStartTransients = Stretcher::OptionTransientsCrisp;

// R2 for cost. Mixed transients reset phases at onsets only outside the range of musical fundamentals, so
// drums stay crisp while sustained notes keep a steady pitch (crisp resets also fire on steady tones and
// make them warble). The compound detector and the standard window suit mixed music; channels together
// keep a stereo mix's centre in focus. Its pitch scale stays 1, which keeps its own resampler idle; no
// pitch option asks for it.
constexpr Stretcher::Options kStretcherOptions =
    Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFaster | Stretcher::OptionThreadingNever |
    kSteadyTransients | Stretcher::OptionDetectorCompound | Stretcher::OptionPhaseLaminar |
    Stretcher::OptionWindowStandard | Stretcher::OptionSmoothingOff | Stretcher::OptionChannelsTogether;

// Input frames the stretcher may need for one frame it outputs: the fastest rate at the lowest pitch.
constexpr double kMostInputPerOutput = TimePitchProcessor::kMaxRate * VariableResampler::kMaxRatio;

// Rubber Band reports through its logger from inside process(); the render thread must not write to a stream.
class SilentLogger final : public Stretcher::Logger {
  public:
    void log(const char*) override {}
    void log(const char*, double) override {}
    void log(const char*, double, double) override {}
};

using ChannelPointers = std::array<float*, kChannelCount>;

ChannelPointers offsetBy(float* const* channels, int offset) {
    ChannelPointers shifted{};
    for (int c = 0; c < kChannelCount; ++c) {
        shifted[c] = channels[c] + offset;
    }
    return shifted;
}

template <typename Buffers> ChannelPointers pointersOf(Buffers& buffers, int offset = 0) {
    ChannelPointers pointers{};
    for (int c = 0; c < kChannelCount; ++c) {
        pointers[c] = buffers[c].data() + offset;
    }
    return pointers;
}

bool isActiveSetting(float rate, float cents) {
    return rate != 1.0f || cents != 0.0f;
}

double pitchScaleOf(float cents) {
    return std::exp2(static_cast<double>(cents) / 1200.0);
}

} // namespace

// The stretcher's output as a stream for the resampler, fed from the stage's source.
class TimePitchProcessor::StretchedInput final : public PullSource {
  public:
    StretchedInput(TimePitchProcessor& processor, PullSource& source, Feed feed)
        : processor_(processor), source_(source), feed_(feed) {}

    void pull(float* const* destination, int frames) noexcept override {
        processor_.renderStretched(source_, destination, frames, feed_);
    }

  private:
    TimePitchProcessor& processor_;
    PullSource& source_;
    Feed feed_;
};

TimePitchProcessor::TimePitchProcessor() = default;
TimePitchProcessor::~TimePitchProcessor() = default;

void TimePitchProcessor::prepare(double sampleRate, int /*maxFrames*/) {
    if (!(sampleRate >= 8000.0 && sampleRate <= 192000.0)) {
        sampleRate = kSampleRate;
    }
    stretcher_ = std::make_unique<Stretcher>(static_cast<std::size_t>(std::lround(sampleRate)), kChannelCount,
                                             std::make_shared<SilentLogger>(), kStretcherOptions, 1.0, 1.0);
    stretcher_->setMaxProcessSize(kMaxRenderFrames);
    resampler_.prepare(sampleRate);

    fadeFrames_ =
        std::clamp(static_cast<int>(std::lround(kCrossfadeSeconds * sampleRate)), 1, kMaxRenderFrames);
    settleFrames_ =
        std::clamp(static_cast<int>(std::lround(kSettleSeconds * sampleRate)), 0, kMaxRenderFrames);
    // A fade-in reads the table from the start, through the settling time; a fade-out starts at the ramp.
    fadeInGain_.assign(static_cast<std::size_t>(settleFrames_ + fadeFrames_), 0.0f);
    for (int i = 0; i < fadeFrames_; ++i) {
        const double progress = static_cast<double>(i + 1) / static_cast<double>(fadeFrames_ + 1);
        fadeInGain_[static_cast<std::size_t>(settleFrames_ + i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * progress));
    }

    // Room for input read ahead of its consumer: the dry path's settling time and crossfade, or the
    // outgoing stretcher's crossfade at up to kMaxRate, plus a few requests of its own.
    const int pendingFrames = fadeFrames_ * (static_cast<int>(kMaxRate) + 1) + 8 * kMaxRenderFrames;
    for (int c = 0; c < kChannelCount; ++c) {
        fadeSource_[c].assign(static_cast<std::size_t>(settleFrames_ + fadeFrames_), 0.0f);
        feed_[c].assign(static_cast<std::size_t>(kMaxRenderFrames), 0.0f);
        pending_[c].assign(static_cast<std::size_t>(pendingFrames), 0.0f);
    }

    warmUpStretcher();
    reset();
}

// Rubber Band grows window tables, FFTs and ring buffers the first time a time ratio needs them, which in
// real-time mode happens inside process(). Visiting the extremes here grows them all up front: the
// shortest ratio needs the longest window, the longest ratio the largest output buffer.
void TimePitchProcessor::warmUpStretcher() {
    constexpr std::array<double, 3> kTimeRatios{kPreparedShortestStretch, kPreparedLongestStretch, 1.0};
    // A few chunks per setting are enough: sizes follow the ratio.
    constexpr int kChunksPerSetting = 3;

    for (int c = 0; c < kChannelCount; ++c) {
        for (int i = 0; i < kMaxRenderFrames; ++i) {
            feed_[c][static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(std::sin(0.0625 * i));
        }
    }
    const ChannelPointers input = pointersOf(feed_);
    const ChannelPointers drain = pointersOf(pending_);
    for (const double timeRatio : kTimeRatios) {
        stretcher_->setTimeRatio(timeRatio);
        for (int chunk = 0; chunk < kChunksPerSetting; ++chunk) {
            const auto required =
                std::clamp<std::size_t>(stretcher_->getSamplesRequired(), 1, kMaxRenderFrames);
            stretcher_->process(input.data(), required, false);
            while (stretcher_->available() > 0) {
                const int frames = std::min(stretcher_->available(), pendingCapacity());
                stretcher_->retrieve(drain.data(), static_cast<std::size_t>(frames));
            }
        }
    }
    appliedRate_ = 1.0f;
    appliedPitch_ = 0.0f;
}

void TimePitchProcessor::reset() {
    pendingStart_ = 0;
    pendingCount_ = 0;
    fadePosition_ = 0;
    readAheadOffset_ = 0;
    discardFrames_ = 0;
    settleLeft_ = 0;
    mode_ = Mode::Bypassed;
    if (stretcher_) {
        const float rate = rate_.load(std::memory_order_relaxed);
        const float cents = pitch_.load(std::memory_order_relaxed);
        if (isActiveSetting(rate, cents)) {
            applyParameters(rate, cents);
            primeStretcher();
            mode_ = Mode::Active;
        }
    }
    bypassed_.store(mode_ == Mode::Bypassed, std::memory_order_relaxed);
}

void TimePitchProcessor::setRate(float rate) {
    if (std::isnan(rate)) {
        return;
    }
    rate_.store(std::clamp(rate, kMinRate, kMaxRate), std::memory_order_relaxed);
}

float TimePitchProcessor::rate() const {
    return rate_.load(std::memory_order_relaxed);
}

void TimePitchProcessor::setPitch(float cents) {
    if (std::isnan(cents)) {
        return;
    }
    pitch_.store(std::clamp(cents, kMinPitchCents, kMaxPitchCents), std::memory_order_relaxed);
}

float TimePitchProcessor::pitch() const {
    return pitch_.load(std::memory_order_relaxed);
}

bool TimePitchProcessor::isBypassed() const noexcept {
    return bypassed_.load(std::memory_order_relaxed);
}

void TimePitchProcessor::process(PullSource& source, float* const* output, int frames) noexcept {
    if (frames <= 0) {
        return;
    }
    if (!stretcher_) {
        takeInput(source, output, frames);
        return;
    }

    const float rate = rate_.load(std::memory_order_relaxed);
    const float cents = pitch_.load(std::memory_order_relaxed);
    const bool wantsProcessing = isActiveSetting(rate, cents);

    // A crossfade in progress finishes before the next change of direction begins.
    switch (mode_) {
    case Mode::Bypassed:
        if (!wantsProcessing) {
            takeInput(source, output, frames);
            return;
        }
        startFadeIn(source, rate, cents);
        break;
    case Mode::Active:
        if (wantsProcessing) {
            applyParameters(rate, cents);
        } else {
            startFadeOut(source);
        }
        break;
    case Mode::FadingIn:
        if (wantsProcessing) {
            applyParameters(rate, cents);
        }
        break;
    case Mode::FadingOut:
        break;
    }

    if (mode_ == Mode::FadingOut) {
        takeInput(source, output, frames);
    } else {
        renderProcessed(source, output, frames, Feed::Consume);
    }
    if (mode_ == Mode::FadingIn || mode_ == Mode::FadingOut) {
        mixCrossfade(output, frames);
    }
    bypassed_.store(mode_ == Mode::Bypassed, std::memory_order_relaxed);
}

// The stretcher makes pitch scale / rate times the input, which the resampler reads back faster by the
// pitch scale. The resampler glides to a new pitch; the stretcher's new ratio only shifts timing.
void TimePitchProcessor::applyParameters(float rate, float cents) noexcept {
    if (rate == appliedRate_ && cents == appliedPitch_) {
        return;
    }
    const double pitchScale = pitchScaleOf(cents);
    stretcher_->setTimeRatio(pitchScale / static_cast<double>(rate));
    resampler_.setRatio(pitchScale);
    appliedRate_ = rate;
    appliedPitch_ = cents;
}

// Rubber Band's documented real-time start: feed its preferred pad of silence, then drop its start delay
// from the output, so the first frame out lines up with the first frame in. The resampler's kernel is
// centred on its read position, so it adds no delay of its own. Crisp transients last until the stretcher
// has settled.
void TimePitchProcessor::primeStretcher() noexcept {
    stretcher_->reset();
    resampler_.reset(pitchScaleOf(appliedPitch_));
    stretcher_->setTransientsOption(kStartTransients);
    settleLeft_ = settleFrames_;
    auto pad = static_cast<int>(stretcher_->getPreferredStartPad());
    discardFrames_ = static_cast<int>(stretcher_->getStartDelay());
    for (auto& channel : feed_) {
        std::fill(channel.begin(), channel.end(), 0.0f);
    }
    const ChannelPointers silence = pointersOf(feed_);
    while (pad > 0) {
        const int frames = std::min(pad, kMaxRenderFrames);
        stretcher_->process(silence.data(), static_cast<std::size_t>(frames), false);
        pad -= frames;
    }
}

// The dry signal keeps playing through the settling time and the crossfade, from the very frames the
// stretcher starts on.
void TimePitchProcessor::startFadeIn(PullSource& source, float rate, float cents) noexcept {
    applyParameters(rate, cents);
    primeStretcher();
    fadeLength_ = settleFrames_ + fadeFrames_;
    fadeGainOffset_ = 0;
    fadePosition_ = 0;
    const ChannelPointers dry = pointersOf(fadeSource_);
    readAhead(source, dry.data(), 0, fadeLength_);
    mode_ = Mode::FadingIn;
}

// The stretcher renders its last frames ahead, reading input without consuming it, so the dry path
// resumes from the frame the stretcher had reached. It keeps its settings: changing them now would only
// make it reconfigure for output that is fading away.
void TimePitchProcessor::startFadeOut(PullSource& source) noexcept {
    fadeLength_ = fadeFrames_;
    fadeGainOffset_ = settleFrames_;
    fadePosition_ = 0;
    readAheadOffset_ = 0;
    const ChannelPointers processed = pointersOf(fadeSource_);
    renderProcessed(source, processed.data(), fadeLength_, Feed::ReadAhead);
    mode_ = Mode::FadingOut;
}

void TimePitchProcessor::renderProcessed(PullSource& source, float* const* destination, int frames,
                                         Feed feed) noexcept {
    StretchedInput stretched(*this, source, feed);
    resampler_.process(stretched, destination, frames);
    if (settleLeft_ > 0) {
        settleLeft_ -= frames;
        if (settleLeft_ <= 0) {
            stretcher_->setTransientsOption(kSteadyTransients);
        }
    }
}

// Next `frames` of the stretcher's output past its start delay, feeding it input as it asks.
void TimePitchProcessor::renderStretched(PullSource& source, float* const* destination, int frames,
                                         Feed feed) noexcept {
    const ChannelPointers input = pointersOf(feed_);
    // Rubber Band yields output long before this; the bound only keeps a misbehaving stretcher from
    // draining the source forever.
    auto inputBudget =
        static_cast<long long>(static_cast<double>(frames + discardFrames_) * (2.0 * kMostInputPerOutput)) +
        65536;
    int produced = 0;
    while (produced < frames) {
        const int available = stretcher_->available();
        if (available > 0) {
            if (discardFrames_ > 0) {
                const int dropped = std::min({available, discardFrames_, kMaxRenderFrames});
                stretcher_->retrieve(input.data(), static_cast<std::size_t>(dropped));
                discardFrames_ -= dropped;
                continue;
            }
            const int taken = std::min(available, frames - produced);
            const ChannelPointers target = offsetBy(destination, produced);
            produced +=
                static_cast<int>(stretcher_->retrieve(target.data(), static_cast<std::size_t>(taken)));
            continue;
        }
        if (inputBudget <= 0) {
            break;
        }
        const auto required =
            static_cast<int>(std::min<std::size_t>(stretcher_->getSamplesRequired(), kMaxRenderFrames));
        const int fed = std::max(required, 1);
        if (feed == Feed::Consume) {
            takeInput(source, input.data(), fed);
        } else {
            readAheadOffset_ += readAhead(source, input.data(), readAheadOffset_, fed);
        }
        stretcher_->process(input.data(), static_cast<std::size_t>(fed), false);
        inputBudget -= fed;
    }
    for (int c = 0; c < kChannelCount; ++c) {
        std::fill(destination[c] + produced, destination[c] + frames, 0.0f);
    }
}

// `output` holds the incoming path, fadeSource_ the outgoing one. The gains sum to one, so equal signals
// pass unchanged and unrelated ones dip by at most 3 dB halfway. A fade-in starts with the settling time,
// where the incoming gain is zero.
void TimePitchProcessor::mixCrossfade(float* const* output, int frames) noexcept {
    const int mixed = std::min(frames, fadeLength_ - fadePosition_);
    for (int c = 0; c < kChannelCount; ++c) {
        const float* outgoing = fadeSource_[c].data() + fadePosition_;
        const float* gain = fadeInGain_.data() + fadeGainOffset_ + fadePosition_;
        float* incoming = output[c];
        for (int i = 0; i < mixed; ++i) {
            incoming[i] = outgoing[i] + gain[i] * (incoming[i] - outgoing[i]);
        }
    }
    fadePosition_ += mixed;
    if (fadePosition_ >= fadeLength_) {
        mode_ = mode_ == Mode::FadingIn ? Mode::Active : Mode::Bypassed;
    }
}

// Next `frames` of the input stream: what is pending first, then straight from the source.
void TimePitchProcessor::takeInput(PullSource& source, float* const* destination, int frames) noexcept {
    const int fromPending = std::min(frames, pendingCount_);
    if (fromPending > 0) {
        copyPending(destination, 0, fromPending);
        pendingStart_ = (pendingStart_ + fromPending) % pendingCapacity();
        pendingCount_ -= fromPending;
    }
    for (int done = fromPending; done < frames;) {
        const int pulled = std::min(frames - done, kMaxRenderFrames);
        const ChannelPointers target = offsetBy(destination, done);
        source.pull(target.data(), pulled);
        done += pulled;
    }
}

// Copies input frames [offset, offset + frames) past the consumer's position without consuming them,
// pulling into the pending queue as needed. Returns how many were real input; the rest, beyond the
// queue's room, is silence.
int TimePitchProcessor::readAhead(PullSource& source, float* const* destination, int offset,
                                  int frames) noexcept {
    const int wanted = offset + frames - pendingCount_;
    if (wanted > 0) {
        appendFromSource(source, wanted);
    }
    const int copied = std::clamp(pendingCount_ - offset, 0, frames);
    copyPending(destination, offset, copied);
    for (int c = 0; c < kChannelCount; ++c) {
        std::fill(destination[c] + copied, destination[c] + frames, 0.0f);
    }
    return copied;
}

void TimePitchProcessor::appendFromSource(PullSource& source, int frames) noexcept {
    const int capacity = pendingCapacity();
    frames = std::min(frames, capacity - pendingCount_);
    while (frames > 0) {
        const int tail = (pendingStart_ + pendingCount_) % capacity;
        const int pulled = std::min({frames, capacity - tail, kMaxRenderFrames});
        const ChannelPointers target = pointersOf(pending_, tail);
        source.pull(target.data(), pulled);
        pendingCount_ += pulled;
        frames -= pulled;
    }
}

void TimePitchProcessor::copyPending(float* const* destination, int offset, int frames) const noexcept {
    const int capacity = pendingCapacity();
    const int first = (pendingStart_ + offset) % capacity;
    const int firstRun = std::min(frames, capacity - first);
    for (int c = 0; c < kChannelCount; ++c) {
        const float* ring = pending_[c].data();
        std::copy_n(ring + first, firstRun, destination[c]);
        std::copy_n(ring, frames - firstRun, destination[c] + firstRun);
    }
}

} // namespace vorlix::audio
