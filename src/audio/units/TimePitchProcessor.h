#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/units/PullSource.h"
#include "audio/units/VariableResampler.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace vorlix::audio {

// Rate and pitch stage. Rubber Band's real-time R2 engine only stretches time, by pitch scale / rate; our
// own resampler then reads its output faster or slower by the pitch scale, which brings the length back to
// 1 / rate and moves the pitch. Without a pitch shift nothing is resampled. A stretch consumes a different
// number of frames than it outputs, so the stage pulls its input instead of working in place. At rate 1
// and 0 cents it steps aside and pulls straight into the output; entering and leaving that state
// crossfades between the dry and the processed signal so neither clicks.
class TimePitchProcessor {
  public:
    static constexpr float kMinRate = 1.0f / 32.0f;
    static constexpr float kMaxRate = 32.0f;
    static constexpr float kDefaultRate = 1.0f;
    static constexpr float kMinPitchCents = -2400.0f;
    static constexpr float kMaxPitchCents = 2400.0f;
    static constexpr float kDefaultPitchCents = 0.0f;
    static constexpr double kCrossfadeSeconds = 0.015;
    // After a restart the processed path runs this long unheard before the crossfade to it begins: its
    // first frames carry the onset of the silent start pad, and its phases lock to the input meanwhile.
    static constexpr double kSettleSeconds = 0.012;
    // The stretcher runs at time ratio pitch scale / rate. prepare() grows Rubber Band's buffers for every
    // time ratio in this range, so moves within it stay off the heap: combined speed-ups up to 10x and
    // slow-downs up to 8x (rate 0.5 at +2400 cents, 0.25 at +1200); the output buffer that takes is 4 MiB
    // a channel. Beyond it Rubber Band grows buffers inside process() the first time: longer windows past
    // a 10.6x speed-up (and after that a larger output buffer for slow-downs past 4x), and an output buffer
    // in proportion to the ratio past 8x. Crossing a combined speed-up of about 5.3x or 10.6x changes its
    // FFT size, which reallocates its onset detector every time.
    static constexpr double kPreparedShortestStretch = 0.1;
    static constexpr double kPreparedLongestStretch = 8.0;

    TimePitchProcessor();
    ~TimePitchProcessor();
    TimePitchProcessor(const TimePitchProcessor&) = delete;
    TimePitchProcessor& operator=(const TimePitchProcessor&) = delete;

    // Main thread, while the render thread is not running. Allocates everything. process() copes with any
    // block size: its scratch is sized by kMaxRenderFrames and the crossfade, not by `maxFrames`.
    void prepare(double sampleRate, int maxFrames);
    // Drops buffered input and stretcher state; the next block starts cleanly in whichever state the
    // current settings ask for, without a crossfade. The main thread calls it while the render thread is
    // not running; the render thread, to recover from a state that is no longer finite. Allocates nothing.
    void reset();

    // Playback speed, clamped to kMinRate..kMaxRate; NaN is ignored.
    void setRate(float rate);
    float rate() const;
    // Pitch shift in cents, clamped to kMinPitchCents..kMaxPitchCents; NaN is ignored.
    void setPitch(float cents);
    float pitch() const;

    // Render thread: writes `frames` frames of 2 channels to `output`, pulling input from `source`.
    void process(PullSource& source, float* const* output, int frames) noexcept;

    // True while rate is 1, pitch is 0 and no crossfade runs (the render thread's view).
    bool isBypassed() const noexcept;

  private:
    enum class Mode { Bypassed, FadingIn, Active, FadingOut };
    enum class Feed { Consume, ReadAhead };
    class StretchedInput;
    using Channels = std::array<std::vector<float>, kChannelCount>;

    void warmUpStretcher();
    void applyParameters(float rate, float cents) noexcept;
    void primeStretcher() noexcept;
    void startFadeIn(PullSource& source, float rate, float cents) noexcept;
    void startFadeOut(PullSource& source) noexcept;
    void renderProcessed(PullSource& source, float* const* destination, int frames, Feed feed) noexcept;
    void renderStretched(PullSource& source, float* const* destination, int frames, Feed feed) noexcept;
    void mixCrossfade(float* const* output, int frames) noexcept;

    // Input pulled from the source that the path owning the output has not consumed yet.
    int pendingCapacity() const noexcept { return static_cast<int>(pending_[0].size()); }
    void takeInput(PullSource& source, float* const* destination, int frames) noexcept;
    int readAhead(PullSource& source, float* const* destination, int offset, int frames) noexcept;
    void appendFromSource(PullSource& source, int frames) noexcept;
    void copyPending(float* const* destination, int offset, int frames) const noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    VariableResampler resampler_;
    std::atomic<float> rate_{kDefaultRate};
    std::atomic<float> pitch_{kDefaultPitchCents};
    std::atomic<bool> bypassed_{true};
    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    // Render-thread state.
    Mode mode_ = Mode::Bypassed;
    float appliedRate_ = kDefaultRate;
    float appliedPitch_ = kDefaultPitchCents;
    int discardFrames_ = 0;
    int settleFrames_ = 0;
    int settleLeft_ = 0;
    int readAheadOffset_ = 0;
    int fadeFrames_ = 0;
    int fadeLength_ = 0;
    int fadeGainOffset_ = 0;
    int fadePosition_ = 0;
    std::vector<float> fadeInGain_;
    Channels fadeSource_;
    Channels feed_;
    Channels pending_;
    int pendingStart_ = 0;
    int pendingCount_ = 0;
};

} // namespace vorlix::audio
