#pragma once

#include "audio/graph/AudioFormat.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vorlix::audio {

// How an output is doing, read on the main thread.
struct DeviceHealth {
    bool running = false;          // plays out: false once stopped, and when the stream failed
    bool starting = false;         // the first offer of the stream is under way: nothing known yet
    bool reconnecting = false;     // the stream was lost and is offered to the server again
    bool waitingForServer = false; // no server has taken the stream since the start; offered till one does
    std::uint64_t reconnects = 0;  // times a lost stream was opened again since the start
    std::uint64_t underruns = 0;   // times the server or card ran out of audio since the start
    double outputLatencySeconds =
        0.0;              // from a rendered block to the output: the stream's own buffering plus that block
    int bufferFrames = 0; // what the stream keeps ahead now; it grows after repeated underruns
    QString error;        // why the stream failed or was lost, when it was
};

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
    // A device without a stream of its own (offline rendering) never runs short.
    virtual DeviceHealth health() const {
        DeviceHealth health;
        health.running = isRunning();
        return health;
    }
};

} // namespace vorlix::audio
