#pragma once

#include "audio/devices/CaptureDevice.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace vorlix::audio {

// Records one source of the sound server (PulseAudio, or PipeWire's pulse server), such as a
// sink's monitor or, unnamed, the default source (the microphone), at 44100 Hz in two float
// channels; the server converts whatever the source delivers. It speaks to the server through
// PulseAudio's own client library, whose thread hands each block to the capture function at
// ordinary priority: knowing a knock needs no real-time scheduling.
//
// A server that goes away (crashed, restarted) ends the stream: the device stops by itself
// and says why (lostReason()). Nothing here waits for a server that does not answer beyond
// kConnectTimeout, and stop() never waits for the server at all.
class PulseSourceCaptureDevice final : public CaptureDevice {
  public:
    // Small blocks keep the capture's latency low.
    static constexpr int kDefaultBlockFrames = 512;
    // A server that takes the connection but never answers (stopped, say) is given up on.
    static constexpr std::chrono::seconds kConnectTimeout{5};

    // An empty `sourceName` records the server's default source.
    explicit PulseSourceCaptureDevice(QString sourceName, int blockFrames = kDefaultBlockFrames);
    ~PulseSourceCaptureDevice() override;
    PulseSourceCaptureDevice(const PulseSourceCaptureDevice&) = delete;
    PulseSourceCaptureDevice& operator=(const PulseSourceCaptureDevice&) = delete;

    // Two: the server mixes the source to stereo. Whether there is a source at all, start() says.
    int channelCount() override { return 2; }
    // Connects to the server and opens the record stream; blocks until the server has answered,
    // kConnectTimeout at most, so call it off the main thread.
    bool start(CaptureFunction capture, QString* errorText) override;
    // Returns at once, whatever the server does: no block reaches the capture function after it.
    void stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    CaptureFailure startFailure() const override { return failure_; }
    QString lostReason() const override;
    // Whether the last start failed because nothing took the connection: no server runs at its
    // address. A server that took it and then did not answer, or refused us, is there.
    bool foundNoServer() const { return foundNoServer_; }

    const QString& sourceName() const { return sourceName_; }

  private:
    static void contextStateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void readable(pa_stream* stream, std::size_t bytes, void* self);
    static void deadlinePassed(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time,
                               void* self);

    void lose(const QString& reason);
    void deliver();
    void release();

    QString sourceName_;
    int blockFrames_;
    CaptureFunction capture_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* deadline_ = nullptr;
    bool deadlinePassed_ = false; // the library's lock guards it

    // The library's thread: one block of each channel.
    std::vector<float> left_;
    std::vector<float> right_;

    std::atomic<bool> running_{false};
    CaptureFailure failure_ = CaptureFailure::none;
    bool foundNoServer_ = false;
    mutable std::mutex lostMutex_;
    QString lostReason_;
};

} // namespace vorlix::audio
