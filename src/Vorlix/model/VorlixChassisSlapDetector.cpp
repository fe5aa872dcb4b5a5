#include "Vorlix/model/VorlixChassisSlapDetector.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/nodes/InputNode.h"
#include "common/BackgroundWork.h"
#include "common/MainThread.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace vorlix {

const QString VorlixChassisSlapDetector::startingText = QStringLiteral("Starting…");
const QString VorlixChassisSlapDetector::deniedText =
    QStringLiteral("Microphone denied — System Settings → Privacy → Microphone");
const QString VorlixChassisSlapDetector::noInputText = QStringLiteral("No mic input");
const QString VorlixChassisSlapDetector::listeningText =
    QStringLiteral("Mic on — tap or pat the lid (near mic) for kick");
const QString VorlixChassisSlapDetector::engineErrorPrefix = QStringLiteral("Mic engine: ");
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
// hold it weakly, a queued event strongly until delivered; the detector owns it
// and stops it before letting go, so the input never outlives the detector.
struct VorlixChassisSlapDetector::Core {
    EventHandler onEvent;
    Services services;
    std::uint64_t serial = 0;
    // Set when the detector goes away: what it still had queued is not delivered.
    std::atomic<bool> closed{false};

    // Guards the input and the run bookkeeping, which the permission answer
    // (any thread) and stop() (main thread) both touch.
    std::mutex engineLock;
    std::unique_ptr<audio::InputNode> micEngine;
    std::uint64_t runCount = 0;
    // The run whose permission answer is still wanted; 0 when none is.
    std::uint64_t awaitedRun = 0;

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

    void answerPermission(std::uint64_t run, bool granted, const std::shared_ptr<Core>& self) {
        std::lock_guard lock(engineLock);
        // Stopped, restarted or answered already: the answer is no longer wanted.
        if (run == 0 || awaitedRun != run) {
            return;
        }
        awaitedRun = 0;
        if (!granted) {
            post(VorlixChassisSlapEvent::Kind::status, deniedText, self);
            return;
        }
        micEngine = std::make_unique<audio::InputNode>(
            services.makeCaptureDevice ? services.makeCaptureDevice() : audio::makeSystemCaptureDevice());
        if (micEngine->channelCount() == 0) {
            post(VorlixChassisSlapEvent::Kind::status, noInputText, self);
            return;
        }
        std::weak_ptr<Core> weak = self;
        micEngine->installTap(tapBufferFrames, [weak](std::shared_ptr<audio::AudioBuffer> buffer) {
            if (auto core = weak.lock()) {
                core->handleMicBuffer(*buffer, core);
            }
        });
        QString error;
        if (micEngine->start(&error)) {
            post(VorlixChassisSlapEvent::Kind::status, listeningText, self);
        } else {
            post(VorlixChassisSlapEvent::Kind::status, engineErrorPrefix + error, self);
        }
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
    std::unique_ptr<audio::InputNode> engine;
    {
        std::lock_guard lock(core_->engineLock);
        core_->awaitedRun = 0;
        engine = std::move(core_->micEngine);
    }
    // Outside the lock: stopping waits for the tap thread, which never takes it.
    if (engine) {
        engine->removeTap();
        engine->stop();
    }
}

bool VorlixChassisSlapDetector::handleMicBuffer(const audio::AudioBuffer& buffer) {
    return core_->handleMicBuffer(buffer, core_);
}

void VorlixChassisSlapDetector::requestSystemPermission(CaptureDeviceFactory makeDevice,
                                                        std::function<void(bool granted)> answer) {
    // Probing the sound server may take a while; the caller must not wait for it.
    runInBackground([makeDevice = std::move(makeDevice), answer = std::move(answer)] {
        std::unique_ptr<audio::CaptureDevice> device =
            makeDevice ? makeDevice() : audio::makeSystemCaptureDevice();
        answer(device && device->channelCount() > 0);
    });
}

} // namespace vorlix
