#include "Vorlix/model/VorlixChassisSlapDetector.h"

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Logging.h"
#include "Vorlix/model/OpeningInput.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/nodes/InputNode.h"

#include "common/MainThread.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

namespace vorlix {

const QString VorlixChassisSlapDetector::startingText = QStringLiteral("Starting…");
const QString VorlixChassisSlapDetector::deniedText =
    QStringLiteral("Microphone denied — System Settings → Privacy → Microphone");
const QString VorlixChassisSlapDetector::noInputText = QStringLiteral("No mic input");
const QString VorlixChassisSlapDetector::listeningText =
    QStringLiteral("Mic on — tap or pat the lid (near mic) for kick");
const QString VorlixChassisSlapDetector::engineErrorPrefix = QStringLiteral("Mic engine: ");
const QString VorlixChassisSlapDetector::noAnswerText =
    engineErrorPrefix +
    QStringLiteral("The sound server did not answer within %1 s.").arg(answerLimit.count());
namespace {
const QString silentInputReason = QStringLiteral("The microphone delivered nothing for %1 s.")
                                      .arg(VorlixChassisSlapDetector::silentInputLimit.count());
} // namespace
const QString VorlixChassisSlapDetector::silentInputText = engineErrorPrefix + silentInputReason;
const QString VorlixChassisSlapDetector::firedCaption = QStringLiteral("Mic · lid tap / slap");

// --- the slap test ---

bool VorlixSlapGate::admit(float rms, double now) {
    baselineRMS = baselineRMS * baselineKeep + rms * baselineWeight;
    const float delta = rms - baselineRMS;
    const double elapsed = now - lastFire;
    if (delta > minimumJump && rms > minimumLevel && elapsed >= minFireInterval) {
        lastFire = now;
        return true;
    }
    return false;
}

float VorlixSlapGate::channelZeroRms(const audio::AudioBuffer& buffer) {
    const audio::FrameCount frames = buffer.frameCount();
    if (buffer.channelCount() < 1 || frames < 1) {
        return -1.0f;
    }
    const float* samples = buffer.channel(0);
    float sum = 0.0f;
    for (audio::FrameCount i = 0; i < frames; ++i) {
        sum += samples[i] * samples[i];
    }
    return std::sqrt(sum / static_cast<float>(frames));
}

// --- the detector ---

namespace {

std::atomic<std::uint64_t> nextSerial{1};

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Everything the asynchronous paths touch. The permission answer, the tap and the lane's
// pieces hold it weakly, a queued event strongly; the detector owns it and ends its run
// before letting go.
struct VorlixChassisSlapDetector::Core {
    enum class Phase {
        waitingForPermission,
        opening,   // the first attempt to open the input is under way
        listening, // the input runs with its tap
        waitingForServer,
    };

    EventHandler onEvent;
    Services services;
    std::shared_ptr<UnjoinedWork::Lane> lane;
    std::uint64_t serial = 0;
    // Set when the detector goes away: what it still had queued is not delivered.
    std::atomic<bool> closed{false};

    // Guards the run's bookkeeping between the main thread and the lane. Never held while
    // the input or the sound server is asked anything, so that stop() never waits for them.
    std::mutex engineLock;
    // Shared with the work that opens it and the work that stops it, so that the last
    // holder, never the main thread, releases it.
    std::shared_ptr<OpeningInput> micEngine;
    std::uint64_t runCount = 0;
    // The run under way; 0 once it has ended (stopped, refused, or failed for good).
    std::uint64_t run = 0;
    Phase phase = Phase::waitingForPermission;
    std::uint64_t attemptCount = 0;
    // The attempt to open the input whose outcome is wanted; 0 while none is.
    std::uint64_t attempt = 0;
    // The last line sent while waiting for a server: an offer that fails alike says nothing.
    QString waitingText;

    // Frames the slap test has looked at, and, for the watch, how many it had seen at its
    // last look at the listening input and how many looks in a row found none since.
    std::atomic<std::uint64_t> framesHeard{0};
    std::uint64_t framesAtLastLook = 0;
    int silentLooks = 0;

    // Guards the slap test's state; never held while calling out.
    std::mutex stateLock;
    VorlixSlapGate gate;

    void post(VorlixChassisSlapEvent::Kind kind, const QString& text, const std::shared_ptr<Core>& self) {
        VorlixChassisSlapEvent event{kind, text, serial};
        postToMainThread([self, event = std::move(event)] {
            if (!self->closed.load(std::memory_order_acquire) && self->onEvent) {
                self->onEvent(event);
            }
        });
    }

    // With engineLock held: nothing of the current run is wanted any more.
    std::shared_ptr<OpeningInput> endRun() {
        run = 0;
        attempt = 0;
        return std::move(micEngine);
    }

    // No buffer reaches the slap test once this returns: removing the tap waits only for a
    // delivery in progress, which our own code holds. Stopping waits for the sound server,
    // so it runs on unjoined work; an input still being opened is stopped by its opener.
    static void letGo(const std::shared_ptr<OpeningInput>& input) {
        if (input) {
            input->letGo();
        }
    }

    // With engineLock held: offers the run's input to the lane to open. An offer that
    // comes later takes the place of this one while it waits. False, `noThread` saying why,
    // when no thread could run it.
    bool offerAttempt(bool serverOnly, const std::shared_ptr<Core>& self, QString* noThread) {
        const std::uint64_t id = ++attemptCount;
        attempt = id;
        std::weak_ptr<Core> weak = self;
        if (!lane->offer(
                [weak, run = run, id, serverOnly] {
                    if (auto core = weak.lock()) {
                        core->openInput(run, id, serverOnly, core);
                    }
                },
                noThread)) {
            attempt = 0;
            return false;
        }
        return true;
    }

    // With engineLock held: while waiting for a server, says `text` unless it was said last.
    void sayWhileWaiting(const QString& text, const std::shared_ptr<Core>& self) {
        if (text != waitingText) {
            waitingText = text;
            post(VorlixChassisSlapEvent::Kind::status, text, self);
        }
    }

    void answerPermission(std::uint64_t answered, bool granted, const std::shared_ptr<Core>& self) {
        std::lock_guard lock(engineLock);
        // Stopped, restarted, given up on or answered already: no longer wanted.
        if (answered == 0 || run != answered || phase != Phase::waitingForPermission) {
            return;
        }
        if (!granted) {
            run = 0;
            post(VorlixChassisSlapEvent::Kind::status, deniedText, self);
            return;
        }
        phase = Phase::opening;
        QString noThread;
        if (!offerAttempt(false, self, &noThread)) {
            run = 0;
            post(VorlixChassisSlapEvent::Kind::status, engineErrorPrefix + noThread, self);
        }
    }

    // The lane: opens the input for attempt `id` of run `wanted` unless another takes its place.
    void openInput(std::uint64_t wanted, std::uint64_t id, bool serverOnly,
                   const std::shared_ptr<Core>& self) {
        const auto current = [&] { return run == wanted && attempt == id; };
        {
            std::lock_guard lock(engineLock);
            if (!current()) {
                return;
            }
        }
        std::unique_ptr<audio::CaptureDevice> device =
            services.makeCaptureDevice ? services.makeCaptureDevice() : audio::makeSystemCaptureDevice();
        if (device) {
            device->setServerOnly(serverOnly);
        }
        auto opening = std::make_shared<OpeningInput>(std::make_shared<audio::InputNode>(std::move(device)));
        const std::shared_ptr<audio::InputNode>& input = opening->input();
        {
            std::lock_guard lock(engineLock);
            if (!current()) {
                return;
            }
            // Stored at once, before any check: from now on a stop lets it go.
            micEngine = opening;
        }
        const int channels = input->channelCount();
        {
            std::lock_guard lock(engineLock);
            if (!current()) {
                return; // let go unstarted: nothing to stop
            }
            if (channels == 0) {
                // Stays stored, not started and without a tap, until the stop.
                opening->opened();
                concludeFailure(audio::CaptureFailure::noInput, QString(), self);
                return;
            }
            std::weak_ptr<Core> weak = self;
            input->installTap(tapBufferFrames, [weak](std::shared_ptr<audio::AudioBuffer> buffer) {
                if (auto core = weak.lock()) {
                    core->handleMicBuffer(*buffer, core);
                }
            });
        }
        QString error;
        const bool started = opening->start(&error);
        // Let go meanwhile: stopped by opened(), or, let go just after, by its owner.
        if (!opening->opened()) {
            return;
        }
        std::lock_guard lock(engineLock);
        if (!current()) {
            return;
        }
        attempt = 0;
        if (!started) {
            const audio::CaptureDevice* opened = input->device();
            concludeFailure(opened != nullptr ? opened->startFailure() : audio::CaptureFailure::other, error,
                            self);
            return;
        }
        if (phase == Phase::waitingForServer) {
            qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: microphone input reconnected");
        }
        phase = Phase::listening;
        framesAtLastLook = framesHeard.load(std::memory_order_acquire);
        silentLooks = 0;
        post(VorlixChassisSlapEvent::Kind::status, listeningText, self);
    }

    // With engineLock held: the current attempt did not open the input. The first attempt
    // ends the run unless no server answered; a run that waits for a server goes on waiting.
    void concludeFailure(audio::CaptureFailure failure, const QString& error,
                         const std::shared_ptr<Core>& self) {
        attempt = 0;
        const QString text = failure == audio::CaptureFailure::refused   ? deniedText
                             : failure == audio::CaptureFailure::noInput ? noInputText
                                                                         : engineErrorPrefix + error;
        if (phase == Phase::waitingForServer || failure == audio::CaptureFailure::noServer) {
            // Still no server: the line that says why the run waits stands.
            const bool stillWaiting =
                phase == Phase::waitingForServer && failure == audio::CaptureFailure::noServer;
            phase = Phase::waitingForServer;
            // Not started: released with the piece that made it.
            micEngine.reset();
            if (!stillWaiting) {
                sayWhileWaiting(text, self);
            }
            return;
        }
        // The input stays stored, with its tap if it has one, until the stop.
        run = 0;
        post(VorlixChassisSlapEvent::Kind::status, text, self);
    }

    // Main thread: `given` got no answer within the limit. Before the permission answered
    // the run ends; after it, the run waits for the server, and what comes of the attempt
    // under way is let go.
    void giveUp(std::uint64_t given, const std::shared_ptr<Core>& self) {
        std::shared_ptr<OpeningInput> released;
        {
            std::lock_guard lock(engineLock);
            if (run != given || (phase != Phase::waitingForPermission && phase != Phase::opening)) {
                return;
            }
            if (phase == Phase::waitingForPermission) {
                run = 0;
                post(VorlixChassisSlapEvent::Kind::status, noAnswerText, self);
                return;
            }
            released = std::move(micEngine);
            attempt = 0;
            phase = Phase::waitingForServer;
            sayWhileWaiting(noAnswerText, self);
        }
        letGo(released);
    }

    // Main thread, every watchInterval: a listening input that stopped by itself or went
    // silent ends as an engine error; a run that waits for a server offers it the input.
    void watch(const std::shared_ptr<Core>& self) {
        std::shared_ptr<OpeningInput> released;
        QString lost;
        {
            std::lock_guard lock(engineLock);
            if (run == 0) {
                return;
            }
            if (phase == Phase::listening && micEngine) {
                lost = lossOf(*micEngine->input());
                if (!lost.isEmpty()) {
                    released = std::move(micEngine);
                    phase = Phase::waitingForServer;
                    sayWhileWaiting(engineErrorPrefix + lost, self);
                }
            }
            QString noThread;
            if (phase == Phase::waitingForServer && attempt == 0 && !offerAttempt(true, self, &noThread)) {
                sayWhileWaiting(engineErrorPrefix + noThread, self);
            }
        }
        if (!lost.isEmpty()) {
            qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: microphone input stopped: ") + lost;
        }
        letGo(released);
    }

    // With engineLock held, on the main thread: why the listening `input` is lost, or empty.
    QString lossOf(const audio::InputNode& input) {
        const std::uint64_t frames = framesHeard.load(std::memory_order_acquire);
        silentLooks = frames == framesAtLastLook ? silentLooks + 1 : 0;
        framesAtLastLook = frames;
        if (const audio::CaptureDevice* device = input.device(); device != nullptr && !device->isRunning()) {
            const QString reason = device->lostReason();
            return reason.isEmpty() ? QStringLiteral("The microphone stopped.") : reason;
        }
        if (silentLooks * watchInterval >= silentInputLimit) {
            return silentInputReason;
        }
        return {};
    }

    bool handleMicBuffer(const audio::AudioBuffer& buffer, const std::shared_ptr<Core>& self) {
        framesHeard.fetch_add(static_cast<std::uint64_t>(buffer.frameCount()), std::memory_order_acq_rel);
        const float rms = VorlixSlapGate::channelZeroRms(buffer);
        if (rms < 0.0f) {
            return false;
        }
        const double now = services.monotonicNow ? services.monotonicNow() : steadySeconds();
        bool fired = false;
        {
            std::lock_guard lock(stateLock);
            fired = gate.admit(rms, now);
        }
        if (fired) {
            post(VorlixChassisSlapEvent::Kind::fired, firedCaption, self);
        }
        return fired;
    }
};

VorlixChassisSlapDetector::VorlixChassisSlapDetector(EventHandler onEvent, Services services,
                                                     std::shared_ptr<UnjoinedWork::Lane> lane)
    : core_(std::make_shared<Core>()) {
    core_->onEvent = std::move(onEvent);
    core_->services = std::move(services);
    core_->lane = lane ? std::move(lane) : std::make_shared<UnjoinedWork::Lane>();
    core_->serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
}

VorlixChassisSlapDetector::~VorlixChassisSlapDetector() {
    stop();
    core_->closed.store(true, std::memory_order_release);
}

std::uint64_t VorlixChassisSlapDetector::serial() const {
    return core_->serial;
}

void VorlixChassisSlapDetector::start() {
    stop();
    {
        std::lock_guard lock(core_->stateLock);
        core_->gate = VorlixSlapGate{};
    }
    core_->post(VorlixChassisSlapEvent::Kind::status, startingText, core_);
    std::uint64_t run = 0;
    {
        std::lock_guard lock(core_->engineLock);
        run = ++core_->runCount;
        core_->run = run;
        core_->phase = Core::Phase::waitingForPermission;
        core_->waitingText.clear();
    }
    std::weak_ptr<Core> weak = core_;
    for (std::unique_ptr<DeskTimer>* timer : {&answerTimer_, &watchTimer_}) {
        if (!*timer) {
            *timer = core_->services.makeTimer ? core_->services.makeTimer() : SystemDeskClock().makeTimer();
        }
    }
    answerTimer_->start(answerLimit, false, [weak, run] {
        if (auto core = weak.lock()) {
            core->giveUp(run, core);
        }
    });
    watchTimer_->start(watchInterval, true, [weak] {
        if (auto core = weak.lock()) {
            core->watch(core);
        }
    });
    auto answer = [weak, run](bool granted) {
        if (auto core = weak.lock()) {
            core->answerPermission(run, granted, core);
        }
    };
    if (core_->services.requestPermission) {
        core_->services.requestPermission(std::move(answer));
    } else {
        answer(true);
    }
}

void VorlixChassisSlapDetector::stop() {
    for (const std::unique_ptr<DeskTimer>* timer : {&answerTimer_, &watchTimer_}) {
        if (*timer) {
            (*timer)->stop();
        }
    }
    std::shared_ptr<OpeningInput> released;
    {
        std::lock_guard lock(core_->engineLock);
        released = core_->endRun();
    }
    Core::letGo(released);
}

bool VorlixChassisSlapDetector::handleMicBuffer(const audio::AudioBuffer& buffer) {
    return core_->handleMicBuffer(buffer, core_);
}

} // namespace vorlix
