#pragma once

#include <QString>

#include <functional>

namespace vorlix::audio {

// Why a capture device did not start, beyond the words of its error text.
enum class CaptureFailure {
    none,
    // No sound server took the connection, or none answered in time: one may come later.
    noServer,
    // The sound server or the system refused us the input.
    refused,
    // There is no input to open.
    noInput,
    // Anything else.
    other,
};

// Where captured audio comes from. The capture function runs on a thread of the device's
// with deinterleaved channels, and must neither block nor allocate.
class CaptureDevice {
  public:
    using CaptureFunction = std::function<void(const float* const* input, int channels, int frames)>;

    virtual ~CaptureDevice() = default;
    // Channels of the default input (at most 2); 0 when there is no input device. A device that
    // learns of its input only as it opens it says so from start() (CaptureFailure::noInput).
    virtual int channelCount() = 0;
    virtual bool start(CaptureFunction capture, QString* errorText) = 0;
    virtual void stop() = 0;
    // False once stopped, and also once the device stopped by itself (lostReason()).
    virtual bool isRunning() const = 0;

    // Why the last start() failed.
    virtual CaptureFailure startFailure() const { return CaptureFailure::other; }
    // Why a device that started stopped by itself (its server went away, a read failed); empty
    // while it runs. Any thread.
    virtual QString lostReason() const { return {}; }
    // Whether to try the sound server alone, never a card directly; set before start(). A
    // device that waits for its server to come back must not take the card from it.
    virtual void setServerOnly(bool) {}
};

} // namespace vorlix::audio
