#pragma once

#include "audio/graph/AudioFormat.h"

#include <QString>

#include <functional>

namespace vorlix::audio {

// Where the engine's output goes. The device calls the render function with two
// deinterleaved channels for every block it needs.
class AudioDevice {
  public:
    using RenderFunction = std::function<void(float* const* output, int frames)>;

    virtual ~AudioDevice() = default;

    // Returns false with a readable error text when the device cannot start.
    virtual bool start(RenderFunction render, QString* errorText) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // A real-time device renders on its own clock and the render thread must never
    // wait; an offline device renders on demand and may wait for streamed files.
    virtual bool isRealtime() const noexcept = 0;
    virtual int blockFrames() const = 0;
};

} // namespace vorlix::audio
