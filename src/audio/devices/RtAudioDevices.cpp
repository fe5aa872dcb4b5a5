#include "audio/devices/RtAudioDevices.h"

#include "audio/devices/PulseOutputDevice.h"
#include "audio/graph/Realtime.h"

#include "common/UnjoinedWork.h"

#include <QStringList>

#include <RtAudio.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vorlix::audio {

namespace {

// Sound systems in the order we prefer them, restricted to those RtAudio was built with.
// PulseAudio is left to our own client both ways: RtAudio's pulse backend reports no
// underruns and no latency, and once its server has gone its capture thread loops on the
// failed read, as it also spins while its stream stops.
std::vector<RtAudio::Api> preferredApis() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<RtAudio::Api> ordered;
    for (RtAudio::Api api : {RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) {
            ordered.push_back(api);
        }
    }
    return ordered;
}

QString describe(const RtAudioError& error) {
    return QString::fromStdString(error.getMessage()).trimmed();
}

void silentErrorCallback(RtAudioError::Type, const std::string&) {}

// Opens a stream on the first sound system, in our order, that takes it. `open` opens
// the stream on the RtAudio it is given, or returns why that system cannot serve (an
// empty text passes over it silently); an RtAudioError counts as a failure as well.
// `running` is raised just before the stream starts, since its callback may run at
// once. Without a stream, `errorText` says what failed on each system.
std::unique_ptr<RtAudio> openFirstStream(const std::function<std::optional<QString>(RtAudio&)>& open,
                                         std::atomic<bool>& running, const QString& direction,
                                         QString* errorText, RtAudio::Api* openedApi = nullptr,
                                         QStringList failures = {}) {
    for (RtAudio::Api api : preferredApis()) {
        const QString apiName = QString::fromStdString(RtAudio::getApiName(api));
        try {
            auto rtaudio = std::make_unique<RtAudio>(api);
            rtaudio->showWarnings(false);
            const std::optional<QString> unavailable = open(*rtaudio);
            if (unavailable) {
                if (!unavailable->isEmpty()) {
                    failures << QStringLiteral("%1: %2").arg(apiName, *unavailable);
                }
                continue;
            }
            running.store(true, std::memory_order_release);
            rtaudio->startStream();
            if (openedApi != nullptr) {
                *openedApi = api;
            }
            return rtaudio;
        } catch (const RtAudioError& error) {
            running.store(false, std::memory_order_release);
            failures << QStringLiteral("%1: %2").arg(apiName, describe(error));
        }
    }
    if (errorText != nullptr) {
        *errorText = failures.isEmpty() ? QStringLiteral("No sound system is available.")
                                        : QStringLiteral("The audio %1 could not be opened (%2).")
                                              .arg(direction, failures.join(QStringLiteral("; ")));
    }
    return nullptr;
}

// Stops and closes the stream, if one is open, and lets go of RtAudio.
void closeStream(std::unique_ptr<RtAudio>& rtaudio, std::atomic<bool>& running) {
    if (!rtaudio) {
        return;
    }
    try {
        if (rtaudio->isStreamRunning()) {
            rtaudio->stopStream();
        }
        if (rtaudio->isStreamOpen()) {
            rtaudio->closeStream();
        }
    } catch (const RtAudioError&) {
        // The server may already have dropped the stream; nothing is left to release.
    }
    rtaudio.reset();
    running.store(false, std::memory_order_release);
}

constexpr RtAudioStreamFlags kStreamFlags =
    RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY | RTAUDIO_SCHEDULE_REALTIME;
// The input's thread runs at ordinary priority.
constexpr RtAudioStreamFlags kCaptureStreamFlags = RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY;

} // namespace

RtAudioOutputDevice::RtAudioOutputDevice(int blockFrames) : blockFrames_(std::clamp(blockFrames, 16, 4096)) {}

RtAudioOutputDevice::~RtAudioOutputDevice() {
    stop();
}

bool RtAudioOutputDevice::start(RenderFunction render, QString* errorText) {
    return start(std::move(render), errorText, {});
}

bool RtAudioOutputDevice::start(RenderFunction render, QString* errorText,
                                const QStringList& earlierFailures) {
    stop();
    underruns_.store(0, std::memory_order_relaxed);
    render_ = std::move(render);
    unsigned int frames = static_cast<unsigned int>(blockFrames_);
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    rtaudio_ = openFirstStream(
        [this, &frames](RtAudio& rtaudio) -> std::optional<QString> {
            if (rtaudio.getDeviceCount() == 0) {
                return QStringLiteral("no output device");
            }
            RtAudio::StreamParameters parameters;
            parameters.deviceId = rtaudio.getDefaultOutputDevice();
            parameters.nChannels = kChannelCount;
            RtAudio::StreamOptions options;
            options.flags = kStreamFlags;
            options.numberOfBuffers = 2;
            options.streamName = "Vorlix";
            frames = static_cast<unsigned int>(blockFrames_);
            rtaudio.openStream(&parameters, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(kSampleRate),
                               &frames, &RtAudioOutputDevice::callback, this, &options, &silentErrorCallback);
            return std::nullopt;
        },
        running_, QStringLiteral("output"), errorText, &api, earlierFailures);
    if (!rtaudio_) {
        render_ = nullptr;
        return false;
    }
    blockFrames_ = static_cast<int>(frames);
    apiName_ = QString::fromStdString(RtAudio::getApiName(api));
    return true;
}

void RtAudioOutputDevice::stop() {
    closeStream(rtaudio_, running_);
    render_ = nullptr;
}

bool RtAudioOutputDevice::isRunning() const {
    // A stream the system ended (a device gone, a server stopped) no longer runs.
    return running_.load(std::memory_order_acquire) && rtaudio_ && rtaudio_->isStreamRunning();
}

DeviceHealth RtAudioOutputDevice::health() const {
    DeviceHealth health;
    health.running = isRunning();
    health.underruns = underruns_.load(std::memory_order_relaxed);
    health.bufferFrames = blockFrames_;
    if (rtaudio_ && rtaudio_->isStreamOpen()) {
        health.bufferFrames = static_cast<int>(rtaudio_->getStreamLatency());
        if (!health.running) {
            health.error = QStringLiteral("The %1 output stream stopped.").arg(apiName_);
        }
    }
    health.outputLatencySeconds = static_cast<double>(health.bufferFrames + blockFrames_) / kSampleRate;
    return health;
}

int RtAudioOutputDevice::callback(void* output, void*, unsigned int frames, double, unsigned int status,
                                  void* self) noexcept {
    auto* device = static_cast<RtAudioOutputDevice*>(self);
    if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0) {
        device->underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    auto* samples = static_cast<float*>(output);
    float* channels[kChannelCount] = {samples, samples + frames};
    device->render_(channels, static_cast<int>(frames));
    return 0;
}

RtAudioCaptureDevice::RtAudioCaptureDevice(int blockFrames)
    : blockFrames_(std::clamp(blockFrames, 16, 4096)) {}

RtAudioCaptureDevice::~RtAudioCaptureDevice() {
    stop();
}

int RtAudioCaptureDevice::channelCount() {
    for (RtAudio::Api api : preferredApis()) {
        try {
            RtAudio rtaudio(api);
            rtaudio.showWarnings(false);
            if (rtaudio.getDeviceCount() == 0) {
                continue;
            }
            const RtAudio::DeviceInfo info = rtaudio.getDeviceInfo(rtaudio.getDefaultInputDevice());
            if (info.probed && info.inputChannels > 0) {
                return static_cast<int>(std::min(2u, info.inputChannels));
            }
        } catch (const RtAudioError&) {
            // Try the next sound system.
        }
    }
    return 0;
}

bool RtAudioCaptureDevice::start(CaptureFunction capture, QString* errorText) {
    return start(std::move(capture), errorText, {});
}

bool RtAudioCaptureDevice::start(CaptureFunction capture, QString* errorText,
                                 const QStringList& earlierFailures) {
    stop();
    capture_ = std::move(capture);
    rtaudio_ = openFirstStream(
        [this](RtAudio& rtaudio) -> std::optional<QString> {
            if (rtaudio.getDeviceCount() == 0) {
                return QStringLiteral("no input device");
            }
            const unsigned int device = rtaudio.getDefaultInputDevice();
            const RtAudio::DeviceInfo info = rtaudio.getDeviceInfo(device);
            if (!info.probed || info.inputChannels == 0) {
                return QStringLiteral("no input device");
            }
            RtAudio::StreamParameters parameters;
            parameters.deviceId = device;
            parameters.nChannels = std::min(2u, info.inputChannels);
            RtAudio::StreamOptions options;
            options.flags = kCaptureStreamFlags;
            options.streamName = "Vorlix capture";
            unsigned int frames = static_cast<unsigned int>(blockFrames_);
            openChannels_ = static_cast<int>(parameters.nChannels);
            rtaudio.openStream(nullptr, &parameters, RTAUDIO_FLOAT32, static_cast<unsigned int>(kSampleRate),
                               &frames, &RtAudioCaptureDevice::callback, this, &options,
                               &silentErrorCallback);
            return std::nullopt;
        },
        running_, QStringLiteral("input"), errorText, nullptr, earlierFailures);
    if (!rtaudio_) {
        capture_ = nullptr;
        return false;
    }
    return true;
}

void RtAudioCaptureDevice::stop() {
    closeStream(rtaudio_, running_);
    capture_ = nullptr;
}

bool RtAudioCaptureDevice::isRunning() const {
    // A stream the system ended (a device gone) no longer runs.
    return running_.load(std::memory_order_acquire) && rtaudio_ && rtaudio_->isStreamRunning();
}

int RtAudioCaptureDevice::callback(void*, void* input, unsigned int frames, double, unsigned int,
                                   void* self) noexcept {
    auto* device = static_cast<RtAudioCaptureDevice*>(self);
    auto* samples = static_cast<const float*>(input);
    const float* channels[2] = {samples, device->openChannels_ > 1 ? samples + frames : samples};
    device->capture_(channels, device->openChannels_, static_cast<int>(frames));
    return 0;
}

namespace {

// Lets the graph's render through until closed. Entering and leaving are two atomic steps
// each, for the real-time threads; closing waits only for a render already inside. It counts
// the renders it turned away.
class RenderGate {
  public:
    bool enter() noexcept {
        inside_.fetch_add(1, std::memory_order_seq_cst);
        if (!open_.load(std::memory_order_seq_cst)) {
            inside_.fetch_sub(1, std::memory_order_seq_cst);
            refused_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        return true;
    }
    void leave() noexcept { inside_.fetch_sub(1, std::memory_order_seq_cst); }
    void close() noexcept {
        open_.store(false, std::memory_order_seq_cst);
        while (inside_.load(std::memory_order_seq_cst) != 0) {
            std::this_thread::yield();
        }
    }

    const std::atomic<std::uint64_t>& refused() const noexcept { return refused_; }

  private:
    std::atomic<bool> open_{true};
    std::atomic<int> inside_{0};
    std::atomic<std::uint64_t> refused_{0};
};

} // namespace

struct SystemOutputDevice::Run {
    Run(RenderFunction graph, ClosingHold hold)
        // The streams and the thread render through the gate, which outlives them.
        : render([gate = &gate, graph = std::move(graph)](float* const* output, int frames) {
              if (!gate->enter()) {
                  std::fill_n(output[0], frames, 0.0f);
                  std::fill_n(output[1], frames, 0.0f);
                  return;
              }
              graph(output, frames);
              gate->leave();
          }),
          closingHold(std::move(hold)) {
        pulse.setLostHandler([this] { wake.notify(); });
    }

    RenderGate gate;
    const RenderFunction render;
    const ClosingHold closingHold;
    WakeSignal wake;
    std::atomic<bool> stopping{false};
    PulseOutputDevice pulse;
    RtAudioOutputDevice rtaudio;
    // The thread's first offer may hand the stream to RtAudio while the main thread asks.
    std::atomic<AudioDevice*> active{&pulse};
    std::vector<float> unheard; // the thread's, both channels of one block

    // Between the thread and health() on the main thread.
    mutable std::mutex stateMutex;
    bool starting = true; // the first offer is under way
    // Until a stream plays, nothing is heard; none was lost.
    bool lost = true;
    bool waitingForServer = true; // lost from the start: no server has taken the stream yet
    QString lossReason;
    std::uint64_t earlierUnderruns = 0;
    std::uint64_t reconnects = 0;
};

SystemOutputDevice::SystemOutputDevice(ClosingHold closingHold) : closingHold_(std::move(closingHold)) {}

SystemOutputDevice::~SystemOutputDevice() {
    stop();
}

bool SystemOutputDevice::start(RenderFunction render, QString* errorText) {
    stop();
    run_ = std::make_shared<Run>(std::move(render), closingHold_);
    watcher_ = std::make_unique<UnjoinedWork>([run = run_] { watchServer(*run); }, errorText);
    if (!watcher_->started()) {
        // Without its thread nothing would ever offer the stream: a start that waits for
        // nothing is a failed one.
        watcher_.reset();
        run_.reset();
        return false;
    }
    return true;
}

void SystemOutputDevice::stop() {
    if (!run_) {
        return;
    }
    // An offer to the server gives up within its poll; one inside ALSA or JACK may not
    // return while they hang, and is let go: it stops what it opened if it ever returns.
    run_->stopping.store(true, std::memory_order_release);
    run_->wake.notify();
    watcher_->waitFor(kWatcherEndLimit);
    run_->gate.close();
    watcher_.reset();
    run_.reset();
}

bool SystemOutputDevice::isRunning() const {
    if (!run_) {
        return false;
    }
    const AudioDevice* active = run_->active.load(std::memory_order_acquire);
    if (active == &run_->pulse) {
        return true;
    }
    return active != nullptr && active->isRunning();
}

int SystemOutputDevice::blockFrames() const {
    if (!run_) {
        return PulseOutputDevice::kDefaultBlockFrames;
    }
    const AudioDevice* active = run_->active.load(std::memory_order_acquire);
    return active != nullptr ? active->blockFrames() : run_->pulse.blockFrames();
}

DeviceHealth SystemOutputDevice::health() const {
    if (!run_) {
        return {};
    }
    const Run& run = *run_;
    const AudioDevice* active = run.active.load(std::memory_order_acquire);
    if (active != &run.pulse) {
        return active != nullptr ? active->health() : DeviceHealth{};
    }
    std::lock_guard lock(run.stateMutex);
    DeviceHealth health;
    if (run.starting) {
        health.starting = true;
        return health;
    }
    if (run.lost) {
        health.error = run.lossReason;
    } else {
        health = run.pulse.health();
    }
    health.waitingForServer = run.waitingForServer;
    // A stream that has just ended is the thread's to open again.
    health.reconnecting = !health.running && !run.waitingForServer;
    health.underruns += run.earlierUnderruns;
    health.reconnects = run.reconnects;
    return health;
}

// The thread's first offer: to the sound server, and when no server runs at all, to ALSA
// and JACK. False when there is nothing left to watch: one of those took the stream, or
// the device stops.
bool SystemOutputDevice::offerFirst(Run& run) {
    const bool onServer = run.pulse.start(run.render, nullptr, &run.stopping, kFirstAnswerLimit);
    if (run.stopping.load(std::memory_order_acquire)) {
        return false;
    }
    const QString pulseFailure = QStringLiteral("pulse: ") + run.pulse.failureReason();
    QString refused;
    if (!onServer && run.pulse.foundNoServer()) {
        if (run.rtaudio.start(run.render, &refused, {pulseFailure})) {
            // Only the sound server is watched: the card's stream stays until the stop.
            run.active.store(&run.rtaudio, std::memory_order_release);
            std::lock_guard lock(run.stateMutex);
            run.starting = false;
            return false;
        }
    } else if (!onServer) {
        refused = QStringLiteral("The audio output could not be opened (%1).").arg(pulseFailure);
    }
    std::lock_guard lock(run.stateMutex);
    run.starting = false;
    run.lost = !onServer;
    run.waitingForServer = !onServer;
    run.lossReason = refused;
    return true;
}

// The thread, from a start until the stop, which it may outlive: whenever it ends, it
// stops the stream it opened.
void SystemOutputDevice::watchServer(Run& run) {
    run.unheard.assign(2 * static_cast<std::size_t>(run.pulse.blockFrames()), 0.0f);
    if (offerFirst(run)) {
        while (!run.stopping.load(std::memory_order_acquire)) {
            if (run.pulse.isRunning()) {
                // The lost handler or the stop wakes it; the timeout is only a safety net.
                run.wake.waitFor(std::chrono::hours(1));
                continue;
            }
            const DeviceHealth last = run.pulse.health();
            {
                std::lock_guard lock(run.stateMutex);
                // A stream that never played has no loss to tell of.
                if (!run.waitingForServer) {
                    run.lost = true;
                    run.lossReason = last.error;
                    run.earlierUnderruns += last.underruns;
                }
            }
            // Joins the library's thread: from here on this thread alone renders.
            run.pulse.stop();
            UnheardClock clock{std::chrono::steady_clock::now(), 0};
            bool back = false;
            while (!back && !run.stopping.load(std::memory_order_acquire)) {
                keepTimeUnheard(run, clock, std::chrono::steady_clock::now() + kReconnectInterval);
                back = !run.stopping.load(std::memory_order_acquire) &&
                       run.pulse.start(run.render, nullptr, &run.stopping);
            }
            if (back) {
                std::lock_guard lock(run.stateMutex);
                run.lost = false;
                run.lossReason.clear();
                // A first stream is no reconnection.
                if (!std::exchange(run.waitingForServer, false)) {
                    ++run.reconnects;
                }
            }
        }
    } else {
        // ALSA or JACK plays, or the device stops: the stream stays until the stop.
        while (!run.stopping.load(std::memory_order_acquire)) {
            run.wake.waitFor(std::chrono::hours(1));
        }
    }
    if (run.closingHold) {
        run.closingHold(run.gate.refused());
    }
    run.pulse.stop();
    run.rtaudio.stop();
}

// Renders what the graph would have played since `clock` began, block by block into
// nothing, until `until` or the stop. Time lost to a long wait for the server is not made
// up beyond a couple of steps.
void SystemOutputDevice::keepTimeUnheard(Run& run, UnheardClock& clock,
                                         std::chrono::steady_clock::time_point until) {
    using namespace std::chrono;
    const int block = run.pulse.blockFrames();
    float* channels[kChannelCount] = {run.unheard.data(), run.unheard.data() + block};
    constexpr auto kMostOwed = static_cast<FrameCount>(2 * kUnheardStep.count() * kSampleRate / 1000);
    while (!run.stopping.load(std::memory_order_acquire)) {
        const auto now = steady_clock::now();
        const auto due = static_cast<FrameCount>(duration<double>(now - clock.since).count() * kSampleRate);
        clock.rendered = std::max(clock.rendered, due - kMostOwed);
        while (clock.rendered + block <= due) {
            run.render(channels, block);
            clock.rendered += block;
        }
        if (now >= until) {
            return;
        }
        run.wake.waitFor(std::min<steady_clock::duration>(kUnheardStep, until - now));
    }
}

std::unique_ptr<AudioDevice> makeSystemOutputDevice() {
    return std::make_unique<SystemOutputDevice>();
}

SystemCaptureDevice::SystemCaptureDevice() : pulse_(QString()) {}

SystemCaptureDevice::~SystemCaptureDevice() {
    stop();
}

bool SystemCaptureDevice::start(CaptureFunction capture, QString* errorText) {
    stop();
    QString pulseError;
    if (pulse_.start(capture, &pulseError)) {
        failure_ = CaptureFailure::none;
        active_.store(&pulse_, std::memory_order_release);
        return true;
    }
    failure_ = pulse_.startFailure();
    const QString pulseFailure = QStringLiteral("pulse: ") + pulseError;
    if (pulse_.foundNoServer() && !serverOnly_) {
        if (rtaudio_.start(std::move(capture), errorText, {pulseFailure})) {
            failure_ = CaptureFailure::none;
            active_.store(&rtaudio_, std::memory_order_release);
            return true;
        }
        // Neither card nor JACK: waiting for a server is what is left.
        failure_ = CaptureFailure::noServer;
        return false;
    }
    if (errorText != nullptr) {
        *errorText = QStringLiteral("The audio input could not be opened (%1).").arg(pulseFailure);
    }
    return false;
}

void SystemCaptureDevice::stop() {
    active_.store(nullptr, std::memory_order_release);
    pulse_.stop();
    rtaudio_.stop();
}

bool SystemCaptureDevice::isRunning() const {
    const CaptureDevice* active = active_.load(std::memory_order_acquire);
    return active != nullptr && active->isRunning();
}

QString SystemCaptureDevice::lostReason() const {
    const CaptureDevice* active = active_.load(std::memory_order_acquire);
    return active == &pulse_ ? pulse_.lostReason() : QString();
}

std::unique_ptr<CaptureDevice> makeSystemCaptureDevice() {
    return std::make_unique<SystemCaptureDevice>();
}

} // namespace vorlix::audio
