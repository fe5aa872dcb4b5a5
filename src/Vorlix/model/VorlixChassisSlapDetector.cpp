#include "Vorlix/model/VorlixChassisSlapDetector.h"

#include "Vorlix/model/DeskClock.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/nodes/InputNode.h"

#include "common/MainThread.h"
#include "common/UnjoinedWork.h"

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

// Everything the asynchronous paths touch. The permission answer and the tap
// hold it weakly, the work that opens the input and a queued event strongly;
// the detector owns it and ends its run before letting go.
struct VorlixChassisSlapDetector::Core {
    EventHandler onEvent;
    Services services;
    std::uint64_t serial = 0;
    // Set when the detector goes away: what it still had queued is not delivered.
    std::atomic<bool> closed{false};

    // Guards the run's bookkeeping and the input's hand-over between the main
    // thread and the work that opens it. Never held while the input or the sound
    // server is asked anything, so that stop() never waits for them.
    std::mutex engineLock;
    // Shared with the work that opens it and the work that stops it, so that the
    // last holder, never the main thread, releases it.
    std::shared_ptr<audio::InputNode> micEngine;
    // micEngine's work is still opening it, and stops it itself if it is let go.
    bool micEngineOpening = false;
    std::uint64_t runCount = 0;
    // The run whose permission answer or input is still awaited; 0 when none is.
    std::uint64_t awaitedRun = 0;

    // Guards the slap test's state; never held while calling out.
    std::mutex stateLock;
    VorlixSlapGate gate;

    // What a run ended from outside leaves to let go of.
    struct Released {
        std::shared_ptr<audio::InputNode> input;
        bool opening = false;
    };

    void post(VorlixChassisSlapEvent::Kind kind, const QString& text, const std::shared_ptr<Core>& self) {
        VorlixChassisSlapEvent event{kind, text, serial};
        postToMainThread([self, event = std::move(event)] {
            if (!self->closed.load(std::memory_order_acquire) && self->onEvent) {
                self->onEvent(event);
            }
        });
    }

    // With engineLock held: nothing of the current run is wanted any more.
    Released endRun() {
        awaitedRun = 0;
        return {std::move(micEngine), std::exchange(micEngineOpening, false)};
    }

    // No buffer reaches the slap test once this returns: removing the tap waits only
    // for a delivery in progress, which our own code holds. Stopping waits for the
    // sound server, so it runs on unjoined work; an input still being opened is
    // stopped by the work that opens it.
    static void letGo(Released released) {
        if (!released.input) {
            return;
        }
        released.input->removeTap();
        UnjoinedWork::start([input = std::move(released.input), opening = released.opening] {
            if (!opening) {
                input->stop();
            }
        });
    }

    void answerPermission(std::uint64_t run, bool granted, const std::shared_ptr<Core>& self) {
        std::lock_guard lock(engineLock);
        // Stopped, restarted, given up on or answered already: no longer wanted.
        if (run == 0 || awaitedRun != run) {
            return;
        }
        if (!granted) {
            awaitedRun = 0;
            post(VorlixChassisSlapEvent::Kind::status, deniedText, self);
            return;
        }
        // Opening asks the sound server, which may not answer.
        UnjoinedWork::start([self, run] { self->openInput(run, self); });
    }

    // Unjoined work: opens the input of `run` unless the run ends meanwhile.
    void openInput(std::uint64_t run, const std::shared_ptr<Core>& self) {
        auto input = std::make_shared<audio::InputNode>(
            services.makeCaptureDevice ? services.makeCaptureDevice() : audio::makeSystemCaptureDevice());
        {
            std::lock_guard lock(engineLock);
            if (awaitedRun != run) {
                return;
            }
            // Stored at once, before any check.
            micEngine = input;
            micEngineOpening = true;
        }
        const int channels = input->channelCount();
        {
            std::lock_guard lock(engineLock);
            if (awaitedRun != run) {
                return;
            }
            if (channels == 0) {
                // The input stays stored, not started and without a tap, until the stop.
                awaitedRun = 0;
                micEngineOpening = false;
                post(VorlixChassisSlapEvent::Kind::status, noInputText, self);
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
        const bool started = input->start(&error);
        bool wanted = false;
        {
            std::lock_guard lock(engineLock);
            wanted = awaitedRun == run;
            if (wanted) {
                // A failed start leaves the input stored with its tap until the stop.
                awaitedRun = 0;
                micEngineOpening = false;
                post(VorlixChassisSlapEvent::Kind::status,
                     started ? listeningText : engineErrorPrefix + error, self);
            }
        }
        if (!wanted) {
            // Let go meanwhile, its tap removed already: it is this work's to stop.
            input->stop();
        }
    }

    // Main thread: `run` got no answer within the limit.
    void giveUp(std::uint64_t run, const std::shared_ptr<Core>& self) {
        Released released;
        {
            std::lock_guard lock(engineLock);
            if (awaitedRun != run) {
                return;
            }
            released = endRun();
            post(VorlixChassisSlapEvent::Kind::status, noAnswerText, self);
        }
        letGo(std::move(released));
    }

    bool handleMicBuffer(const audio::AudioBuffer& buffer, const std::shared_ptr<Core>& self) {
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

VorlixChassisSlapDetector::VorlixChassisSlapDetector(EventHandler onEvent, Services services)
    : core_(std::make_shared<Core>()) {
    core_->onEvent = std::move(onEvent);
    core_->services = std::move(services);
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
        core_->awaitedRun = run;
    }
    std::weak_ptr<Core> weak = core_;
    if (!answerTimer_) {
        answerTimer_ =
            core_->services.makeTimer ? core_->services.makeTimer() : SystemDeskClock().makeTimer();
    }
    answerTimer_->start(answerLimit, false, [weak, run] {
        if (auto core = weak.lock()) {
            core->giveUp(run, core);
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
        requestSystemPermission(core_->services.makeCaptureDevice, std::move(answer));
    }
}

void VorlixChassisSlapDetector::stop() {
    if (answerTimer_) {
        answerTimer_->stop();
    }
    Core::Released released;
    {
        std::lock_guard lock(core_->engineLock);
        released = core_->endRun();
    }
    Core::letGo(std::move(released));
}

bool VorlixChassisSlapDetector::handleMicBuffer(const audio::AudioBuffer& buffer) {
    return core_->handleMicBuffer(buffer, core_);
}

void VorlixChassisSlapDetector::requestSystemPermission(CaptureDeviceFactory makeDevice,
                                                        std::function<void(bool granted)> answer) {
    // Probing asks the sound server, which may never answer: neither the caller nor the
    // quit waits for it.
    UnjoinedWork::start([makeDevice = std::move(makeDevice), answer = std::move(answer)] {
        std::unique_ptr<audio::CaptureDevice> device =
            makeDevice ? makeDevice() : audio::makeSystemCaptureDevice();
        answer(device && device->channelCount() > 0);
    });
}

} // namespace vorlix
