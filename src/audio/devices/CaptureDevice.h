#pragma once

#include <QString>

#include <functional>

namespace vorlix::audio {

// Where captured audio comes from. The capture function runs on the device's
// real-time thread with deinterleaved channels.
class CaptureDevice {
  public:
    using CaptureFunction = std::function<void(const float* const* input, int channels, int frames)>;

    virtual ~CaptureDevice() = default;
    // Channels of the default input (at most 2); 0 when there is no input device.
    virtual int channelCount() = 0;
    virtual bool start(CaptureFunction capture, QString* errorText) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace vorlix::audio
