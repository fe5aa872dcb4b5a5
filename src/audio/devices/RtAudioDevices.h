#pragma once

#include "audio/devices/AudioDevice.h"
#include "audio/devices/CaptureDevice.h"
#include "audio/graph/Realtime.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class RtAudio;

namespace vorlix::audio {

// The default output through ALSA, then JACK, at 44100 Hz, two channels, float.
// Underruns are counted from the stream's status.
class RtAudioOutputDevice final : public AudioDevice {
  public:
    static constexpr int kDefaultBlockFrames = 256;

    explicit RtAudioOutputDevice(int blockFrames = kDefaultBlockFrames);
    ~RtAudioOutputDevice() override;

    bool start(RenderFunction render, QString* errorText) override;
    // `earlierFailures` ("system: reason") lead the error text's list.
    bool start(RenderFunction render, QString* errorText, const QStringList& earlierFailures);
    void stop() override;
    bool isRunning() const override;
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return blockFrames_; }
    DeviceHealth health() const override;
    // The sound system in use while running, e.g. "pulse".
    QString apiName() const { return apiName_; }

  private:
    static int callback(void* output, void* input, unsigned int frames, double streamTime,
                        unsigned int status, void* self) noexcept;

    std::unique_ptr<RtAudio> rtaudio_;
    RenderFunction render_;
    int blockFrames_;
    QString apiName_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> underruns_{0};
};

class PulseOutputDevice;

// The sound server's default output: PulseAudio's own client (which PipeWire's pulse
// server speaks too) first, then ALSA, then JACK through RtAudio.
//
// A server that goes away (restarted, crashed, a stream it dropped) is no end of the
// show: the device keeps the graph's time on a thread of its own meanwhile, rendering
// unheard so that tracks, players and their completions go on, and offers the stream to
// the server again every kReconnectInterval until one takes it. Only the sound server is
// tried again: grabbing the card through ALSA while a server restarts would keep it from
// the server. The thread sleeps while the stream plays.
//
// A start that finds no sound server and no card that ALSA or JACK would open (a desk
// started before the server, at a login) does the same from the beginning: the device
// starts unheard, waiting for a server, and plays as soon as one takes the stream.
//
// Every offer runs on the device's own thread, the first too: a server can take the
// connection and never answer (stopped, say), and ALSA's default device may be that
// server's own plugin, which then hangs as long. Such a server is there, so ALSA and JACK
// are tried only when no server runs at all.
class SystemOutputDevice final : public AudioDevice {
  public:
    static constexpr std::chrono::milliseconds kReconnectInterval{500};
    // While unheard, the graph renders this much at a time: its time goes on at a few
    // wake-ups a second.
    static constexpr std::chrono::milliseconds kUnheardStep{100};
    // The first offer gives the server this long to answer before the output counts as
    // waiting for one; the offers after it wait PulseOutputDevice::kConnectTimeout.
    static constexpr std::chrono::milliseconds kFirstAnswerLimit{1000};

    // Each path plays in the blocks tuned for it.
    SystemOutputDevice();
    ~SystemOutputDevice() override;

    // Returns at once and does not fail: the first offer follows on the device's thread,
    // on the sound server, else through ALSA or JACK, else unheard while waiting for a
    // server.
    bool start(RenderFunction render, QString* errorText) override;
    // Returns within a poll of an offer under way.
    void stop() override;
    // True from a start to the stop, also while the server is away: the graph renders.
    bool isRunning() const override;
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override;
    // While the first offer is under way: starting, nothing else known yet. While the
    // server is away: not running, reconnecting, and why it went; before a first server
    // has taken the stream: not running, waiting for one, and why each sound system
    // refused it. Underruns count every stream since the start.
    DeviceHealth health() const override;

  private:
    // The graph's time while unheard: since the loss, and the frames rendered since.
    struct UnheardClock {
        std::chrono::steady_clock::time_point since;
        FrameCount rendered;
    };
    void watchServer();
    bool offerFirst();
    void keepTimeUnheard(UnheardClock& clock, std::chrono::steady_clock::time_point until);

    std::unique_ptr<PulseOutputDevice> pulse_;
    std::unique_ptr<RtAudioOutputDevice> rtaudio_;
    // The watcher's first offer may hand the stream to RtAudio while the main thread asks.
    std::atomic<AudioDevice*> active_{nullptr};
    RenderFunction render_;

    // The watcher: sleeps until the stream is lost or the device stops.
    std::thread watcher_;
    WakeSignal wake_;
    std::atomic<bool> stopping_{false};
    std::vector<float> unheard_; // the watcher's, both channels of one block

    // Between the watcher and health() on the main thread.
    mutable std::mutex stateMutex_;
    bool starting_ = false; // the first offer is under way
    bool lost_ = false;
    bool waitingForServer_ = false; // lost_ from the start: no server has taken the stream yet
    QString lossReason_;
    std::uint64_t earlierUnderruns_ = 0;
    std::uint64_t reconnects_ = 0;
};

// The default input (microphone, or a monitor source in tests) at 44100 Hz.
class RtAudioCaptureDevice final : public CaptureDevice {
  public:
    explicit RtAudioCaptureDevice(int blockFrames = 256);
    ~RtAudioCaptureDevice() override;

    int channelCount() override;
    bool start(CaptureFunction capture, QString* errorText) override;
    void stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }

  private:
    static int callback(void* output, void* input, unsigned int frames, double streamTime,
                        unsigned int status, void* self) noexcept;

    std::unique_ptr<RtAudio> rtaudio_;
    CaptureFunction capture_;
    int blockFrames_;
    int openChannels_ = 0;
    std::atomic<bool> running_{false};
};

// The sound server's default output and input.
std::unique_ptr<AudioDevice> makeSystemOutputDevice();
std::unique_ptr<CaptureDevice> makeSystemCaptureDevice();

} // namespace vorlix::audio
