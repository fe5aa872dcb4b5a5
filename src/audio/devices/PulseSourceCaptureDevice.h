#pragma once

#include "audio/devices/CaptureDevice.h"

#include <QString>

#include <atomic>
#include <thread>

struct pa_simple;

namespace vorlix::audio {

// Records one named source of the sound server (PulseAudio, or PipeWire's pulse
// server), such as a sink's monitor, at 44100 Hz in two float channels; the
// server converts whatever the source delivers. A reader thread of its own
// waits for the server and calls the capture function with each block.
class PulseSourceCaptureDevice final : public CaptureDevice {
  public:
    // Small blocks keep the capture's latency low and let stop() return quickly:
    // the reader notices a stop between two blocks.
    static constexpr int kDefaultBlockFrames = 512;

    explicit PulseSourceCaptureDevice(QString sourceName, int blockFrames = kDefaultBlockFrames);
    ~PulseSourceCaptureDevice() override;
    PulseSourceCaptureDevice(const PulseSourceCaptureDevice&) = delete;
    PulseSourceCaptureDevice& operator=(const PulseSourceCaptureDevice&) = delete;

    // Two: the server mixes the source to stereo.
    int channelCount() override { return 2; }
    // Connects to the server and opens the record stream; blocks until the server
    // has answered, so call it off the main thread.
    bool start(CaptureFunction capture, QString* errorText) override;
    // Waits for the reader, which waits for the server's next block as long as the server
    // hangs: call it off the main thread too.
    void stop() override;
    // False once stopped, and also once the server has ended the stream.
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

    const QString& sourceName() const { return sourceName_; }

  private:
    void readLoop();

    QString sourceName_;
    int blockFrames_;
    pa_simple* stream_ = nullptr;
    CaptureFunction capture_;
    std::thread reader_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
};

} // namespace vorlix::audio
