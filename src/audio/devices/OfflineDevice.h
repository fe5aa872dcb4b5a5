#pragma once

#include "audio/devices/AudioDevice.h"
#include "audio/graph/AudioBuffer.h"

#include <vector>

namespace vorlix::audio {

// Renders the graph on demand, in blocks of blockFrames(), for tests, benchmarks
// and offline rendering. Files stream exactly as on a real device, except that an
// underrun waits for the reader instead of playing silence.
class OfflineDevice final : public AudioDevice {
  public:
    explicit OfflineDevice(int blockFrames = 256);

    bool start(RenderFunction render, QString* errorText) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    bool isRealtime() const noexcept override { return false; }
    int blockFrames() const override { return blockFrames_; }

    // Renders `frames` frames into the two channels, block by block. Returns false
    // (leaving silence) when the device is not running.
    bool render(float* left, float* right, FrameCount frames);
    // Renders a new buffer of `frames` frames.
    AudioBuffer render(FrameCount frames);
    FrameCount renderedFrames() const { return renderedFrames_; }

  private:
    RenderFunction render_;
    int blockFrames_;
    bool running_ = false;
    FrameCount renderedFrames_ = 0;
};

} // namespace vorlix::audio
