#pragma once

namespace vorlix::audio {

// One DSP unit. prepare() allocates, reset() clears the signal state, process()
// runs on the render thread and must not allocate, lock, log or touch files.
// Parameters are set from the main thread through setters that store atomics;
// the unit smooths them inside process(), so no setting clicks and none can
// produce NaN or runaway output.
class AudioUnitProcessor {
  public:
    virtual ~AudioUnitProcessor() = default;

    virtual void prepare(double sampleRate, int maxFrames) = 0;
    virtual void reset() = 0;
    // In place on `channelCount` deinterleaved channels of `frames` samples each.
    virtual void process(float* const* channels, int channelCount, int frames) noexcept = 0;
};

} // namespace vorlix::audio
