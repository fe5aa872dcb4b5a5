#pragma once

#include "audio/devices/AudioDevice.h"
#include "audio/devices/CaptureDevice.h"
#include "audio/devices/PulseSourceCaptureDevice.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class RtAudio;

namespace vorlix {
class UnjoinedWork;
}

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
// are tried only when no server runs at all. Even then ALSA's default device may hang (its
// configuration naming a server that does not answer): the thread is unjoined work, which
// a stop waits for within kWatcherEndLimit and then lets go. It owns, with the device,
// everything it touches, stops what it opened whenever it ends, and the graph is rendered
// through a gate that the stop closes.
class SystemOutputDevice final : public AudioDevice {
  public:
    static constexpr std::chrono::milliseconds kReconnectInterval{500};
    // While unheard, the graph renders this much at a time: its time goes on at a few
    // wake-ups a second.
    static constexpr std::chrono::milliseconds kUnheardStep{100};
    // The first offer gives the server this long to answer before the output counts as
    // waiting for one; the offers after it wait PulseOutputDevice::kConnectTimeout.
    static constexpr std::chrono::milliseconds kFirstAnswerLimit{1000};
    // How long a stop waits for the thread to end: an offer to the server gives up within
    // a poll of that, and one that ALSA or JACK holds is let go.
    static constexpr std::chrono::milliseconds kWatcherEndLimit{250};

    // For tests: runs on the device's thread just before it closes the streams it opened,
    // whether the stop waited for it or let it go, and may hold the thread there to keep a
    // stream open past the stop; it is told how often the streams have called for the graph
    // since the stop shut them out of it.
    using ClosingHold = std::function<void(const std::atomic<std::uint64_t>& callsAfterStop)>;

    explicit SystemOutputDevice(ClosingHold closingHold = {});
    ~SystemOutputDevice() override;

    // Returns at once: the first offer follows on the device's thread, on the sound server,
    // else through ALSA or JACK, else unheard while waiting for a server. Each path plays in
    // the blocks tuned for it. Fails only where no thread can be started for it.
    bool start(RenderFunction render, QString* errorText) override;
    // Returns within kWatcherEndLimit, whatever an offer under way is doing, and waits
    // only for a render in progress: the render function is never called once it has
    // returned.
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
    // One start's streams and state, shared by the device and its thread.
    struct Run;
    static void watchServer(Run& run);
    static bool offerFirst(Run& run);
    static void keepTimeUnheard(Run& run, UnheardClock& clock, std::chrono::steady_clock::time_point until);

    ClosingHold closingHold_;
    std::shared_ptr<Run> run_;
    std::unique_ptr<UnjoinedWork> watcher_;
};

// The default input through ALSA, then JACK, at 44100 Hz, at ordinary priority: knowing a
// knock needs no real-time scheduling.
class RtAudioCaptureDevice final : public CaptureDevice {
  public:
    explicit RtAudioCaptureDevice(int blockFrames = 256);
    ~RtAudioCaptureDevice() override;

    int channelCount() override;
    bool start(CaptureFunction capture, QString* errorText) override;
    // `earlierFailures` ("system: reason") lead the error text's list.
    bool start(CaptureFunction capture, QString* errorText, const QStringList& earlierFailures);
    void stop() override;
    bool isRunning() const override;

  private:
    static int callback(void* output, void* input, unsigned int frames, double streamTime,
                        unsigned int status, void* self) noexcept;

    std::unique_ptr<RtAudio> rtaudio_;
    CaptureFunction capture_;
    int blockFrames_;
    int openChannels_ = 0;
    std::atomic<bool> running_{false};
};

// The sound server's default source (the microphone) through PulseAudio's own client, and
// only when no server runs at all, the default input through ALSA, then JACK. A server that
// is there but does not answer is not passed over: ALSA's default device may be its plugin.
class SystemCaptureDevice final : public CaptureDevice {
  public:
    SystemCaptureDevice();
    ~SystemCaptureDevice() override;

    // Two, as the server delivers; whether there is an input, start() says.
    int channelCount() override { return 2; }
    bool start(CaptureFunction capture, QString* errorText) override;
    void stop() override;
    bool isRunning() const override;
    CaptureFailure startFailure() const override { return failure_; }
    QString lostReason() const override;
    void setServerOnly(bool serverOnly) override { serverOnly_ = serverOnly; }

  private:
    PulseSourceCaptureDevice pulse_;
    RtAudioCaptureDevice rtaudio_;
    std::atomic<CaptureDevice*> active_{nullptr};
    CaptureFailure failure_ = CaptureFailure::none;
    bool serverOnly_ = false;
};

// The sound server's default output and input.
std::unique_ptr<AudioDevice> makeSystemOutputDevice();
std::unique_ptr<CaptureDevice> makeSystemCaptureDevice();

} // namespace vorlix::audio
