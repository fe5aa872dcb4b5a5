// System-audio capture: the default output's monitor replayed into the import deck's chain.
#include "Vorlix/model/SystemAudioCapture.h"

#include "Vorlix/model/DeskAudio.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Logging.h"
#include "Vorlix/model/OpeningInput.h"

#include "audio/devices/PulseSourceCaptureDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/nodes/InputNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/TimePitchNode.h"
#include "common/MainThread.h"
#include "common/UnjoinedWork.h"

namespace vorlix {

using namespace vorlix::audio;

namespace {

constexpr int tapBufferFrames = 1024;
// Captured buffers queued on the replay player, the playing one included. The capture runs
// on the sound server's clock, not the desk's, so the queue must not grow without end:
// beyond this a buffer is dropped (4 × 1024 frames ≈ 93 ms).
constexpr int replayQueueLimit = 4;

constexpr const char* checkingStatus = "Checking system audio...";
constexpr const char* notFoundStatus = "⚠️ System audio monitor not found. Click INSTALL button below";
constexpr const char* capturingStatus = "✅ Capturing system audio! Set Sound Output to '%1'";
constexpr const char* engineStoppedStatus = "⚠️ Audio engine not running. Capture not started";
constexpr const char* openFailedStatus = "⚠️ System audio could not be opened";
constexpr const char* noAnswerError = "The sound server did not answer within %1 s.";
constexpr const char* routeThroughSinkHelp = "📦 Play other apps through '%1', then start the capture";
constexpr const char* chooseOutputHelp =
    "📦 Choose a Sound Output in the sound settings, then start the capture again";
constexpr const char* startServerHelp = "📦 Start PipeWire or PulseAudio, then start the capture again";
constexpr const char* installToolHelp = "Install manually: sudo apt install pulseaudio-utils";

} // namespace

// What the capture tap reads on its own thread: copies of main-thread members.
struct SystemAudioCapture::TapMirror {
    std::atomic<bool> capturing{false};
    std::atomic<float> gain{0.8f};
    // Buffers posted to the main thread and not yet scheduled.
    std::atomic<int> buffersInFlight{0};
};

SystemAudioCapture::SystemAudioCapture(Desk desk, DeskAudio& audio, DeskClock& clock, Services services)
    : desk_(std::move(desk)), audio_(audio), services_(std::move(services)), guard_(&desk_.owner),
      mirror_(std::make_shared<TapMirror>()), answerTimer_(clock.makeTimer()) {
    syncMirror();
    mirrorUpdates_ = desk_.watchChanges([this] { syncMirror(); });
}

SystemAudioCapture::~SystemAudioCapture() {
    QObject::disconnect(mirrorUpdates_);
    // The engine may be gone already: only the input is let go.
    mirror_->capturing.store(false, std::memory_order_release);
    letGoPendingInput();
    OpeningInput::letGoRunning(std::move(inputNode_), stopWaitLimit);
}

void SystemAudioCapture::syncMirror() {
    mirror_->gain.store(static_cast<float>(desk_.systemAudioVolume.get()), std::memory_order_relaxed);
    mirror_->capturing.store(desk_.isCapturingSystemAudio.get(), std::memory_order_release);
}

// Looks for the default output's monitor off the main thread; `done` runs on the main
// thread while the owner lives.
void SystemAudioCapture::lookForMonitor(std::function<void(const SinkMonitorLookup&)> done) {
    const QString pactl = services_.pactlCommand.isEmpty() ? QStringLiteral("pactl") : services_.pactlCommand;
    // pactl waits for the sound server up to its limit: neither the main thread nor the quit
    // waits for it.
    QString noThread;
    if (!UnjoinedWork::start(
            [pactl, guard = guard_, done] {
                const SinkMonitorLookup lookup = lookUpDefaultSinkMonitor(pactl);
                postToMainThread(guard, [lookup, done](QObject&) { done(lookup); });
            },
            &noThread)) {
        SinkMonitorLookup failed;
        failed.outcome = SinkMonitorLookup::Outcome::ToolFailed;
        failed.errorText = noThread;
        done(failed);
    }
}

std::unique_ptr<CaptureDevice> SystemAudioCapture::makeDevice(const QString& sourceName) const {
    if (services_.makeSourceDevice) {
        return services_.makeSourceDevice(sourceName);
    }
    return std::make_unique<PulseSourceCaptureDevice>(sourceName);
}

void SystemAudioCapture::toggle() {
    if (desk_.isCapturingSystemAudio || isSetUp_) {
        stop();
        return;
    }
    // One start at a time: a second one would open a second input and tap.
    if (startUnderWay_) {
        return;
    }
    startUnderWay_ = true;
    desk_.blackHoleInstallStatus = QString::fromUtf8(checkingStatus);
    checkAndStart();
}

void SystemAudioCapture::scanForInputDevices() {
    lookForMonitor([this](const SinkMonitorLookup& lookup) {
        switch (lookup.outcome) {
        case SinkMonitorLookup::Outcome::Found:
            qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio monitor found");
            return;
        case SinkMonitorLookup::Outcome::ToolFailed:
            qCWarning(vorlixAudio).noquote()
                << QStringLiteral("Vorlix: Failed to check for a system audio monitor: ") + lookup.errorText;
            return;
        case SinkMonitorLookup::Outcome::ServerFailed:
            qCWarning(vorlixAudio).noquote()
                << QStringLiteral("Vorlix: Failed to check for a system audio monitor: ") + lookup.errorText;
            break;
        case SinkMonitorLookup::Outcome::NotFound:
            break;
        }
        qCWarning(vorlixAudio).noquote() << QStringLiteral(
            "Vorlix: System audio monitor not found - choose a Sound Output in the sound settings");
        desk_.showBlackHoleInstallAlert = true;
    });
}

void SystemAudioCapture::checkAndStart() {
    const std::uint64_t session = session_;
    lookForMonitor([this, session](const SinkMonitorLookup& lookup) {
        if (!startUnderWay_ || session_ != session) {
            return;
        }
        if (lookup.outcome != SinkMonitorLookup::Outcome::Found) {
            if (!lookup.errorText.isEmpty()) {
                qCWarning(vorlixAudio).noquote()
                    << QStringLiteral("Vorlix: Failed to check for a system audio monitor: ") +
                           lookup.errorText;
            }
            qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio monitor not found");
            startUnderWay_ = false;
            desk_.blackHoleInstallStatus = QString::fromUtf8(notFoundStatus);
            desk_.showBlackHoleInstallAlert = true;
            return;
        }
        qCInfo(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: System audio monitor found - starting capture");
        monitor_ = lookup.monitor;
        setUp();
    });
}

void SystemAudioCapture::setUp() {
    // On the main thread, so the graph is ready before the input is taken.
    desk_.prepareAudioEngine();
    if (!audio_.engine().isRunning()) {
        startUnderWay_ = false;
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: System audio capture not started: the audio engine is not running");
        desk_.blackHoleInstallStatus = QString::fromUtf8(engineStoppedStatus);
        return;
    }
    auto pending =
        std::make_shared<OpeningInput>(std::make_shared<InputNode>(makeDevice(monitor_.sourceName)));
    pending_ = pending;
    answerTimer_->start(answerLimit, false, [this] { giveUpOpening(); });
    // Opening waits for the sound server, which may never answer.
    QString noThread;
    if (!UnjoinedWork::start(
            [this, pending, guard = guard_] {
                QString error;
                const bool opened = pending->start(&error);
                if (pending->opened()) {
                    postToMainThread(guard, [this, pending, opened, error](QObject&) {
                        finishStart(pending, opened, error);
                    });
                }
            },
            &noThread)) {
        finishStart(pending, false, noThread);
    }
}

// Main thread: one captured buffer joins the replay queue.
void SystemAudioCapture::replay(std::shared_ptr<const AudioBuffer> buffer, std::uint64_t bufferSession) {
    mirror_->buffersInFlight.fetch_sub(1, std::memory_order_acq_rel);
    PlayerNode* player = player_.get();
    if (bufferSession != session_ || player == nullptr) {
        return;
    }
    if (!player->isPlaying()) {
        player->play();
    }
    player->scheduleBuffer(std::move(buffer));
}

// Main thread: the input has been opened (or not) off the main thread.
void SystemAudioCapture::finishStart(const std::shared_ptr<OpeningInput>& pending, bool opened,
                                     const QString& error) {
    if (pending != pending_) {
        return; // let go meanwhile, and stopped by whoever let it go
    }
    answerTimer_->stop();
    pending_.reset();
    startUnderWay_ = false;
    std::shared_ptr<InputNode> input = pending->input();
    if (!opened) {
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio capture failed: ") + error;
        desk_.blackHoleInstallStatus = QString::fromUtf8(openFailedStatus);
        return;
    }
    inputNode_ = std::move(input);
    AudioEngine& engine = audio_.engine();
    if (!sparePlayer_) {
        sparePlayer_ = std::make_shared<PlayerNode>();
        sparePlayer_->setQueueLimit(replayQueueLimit);
        engine.attach(sparePlayer_);
    }
    player_ = sparePlayer_;
    // Takes the time-pitch unit's single input over from the preview player.
    engine.connect(*player_, *audio_.nodes().importTimePitch, 0);
    // The capture tap, on the input's tap thread.
    inputNode_->installTap(tapBufferFrames, [this, guard = guard_, mirror = mirror_,
                                             tapSession = session_](std::shared_ptr<AudioBuffer> buffer) {
        if (!mirror->capturing.load(std::memory_order_acquire)) {
            return;
        }
        // The main thread is behind: dropping keeps the delay bounded.
        if (mirror->buffersInFlight.load(std::memory_order_acquire) >= replayQueueLimit) {
            return;
        }
        const float gain = mirror->gain.load(std::memory_order_relaxed);
        if (gain != 1.0f) {
            for (int channel = 0; channel < buffer->channelCount(); ++channel) {
                float* samples = buffer->channel(channel);
                for (FrameCount i = 0; i < buffer->frameCount(); ++i) {
                    samples[i] *= gain;
                }
            }
        }
        mirror->buffersInFlight.fetch_add(1, std::memory_order_acq_rel);
        std::shared_ptr<const AudioBuffer> captured = std::move(buffer);
        postToMainThread(guard, [this, captured, tapSession](QObject&) { replay(captured, tapSession); });
    });
    player_->play();
    desk_.isCapturingSystemAudio = true;
    isSetUp_ = true;
    syncMirror();
    desk_.blackHoleInstallStatus = QString::fromUtf8(capturingStatus).arg(monitor_.sinkName);
    qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio capture active");
}

// Main thread: the start's input has not opened within the limit.
void SystemAudioCapture::giveUpOpening() {
    if (!pending_) {
        return;
    }
    letGoPendingInput();
    startUnderWay_ = false;
    qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio capture failed: ") +
                                            QString::fromUtf8(noAnswerError).arg(answerLimit.count());
    desk_.blackHoleInstallStatus = QString::fromUtf8(openFailedStatus);
}

// Main thread: the start's input is no longer wanted. Still opening, the work that opens it
// stops it; opened already, it is stopped as a stop stops a running one.
void SystemAudioCapture::letGoPendingInput() {
    answerTimer_->stop();
    if (pending_) {
        std::exchange(pending_, nullptr)->letGo(stopWaitLimit);
    }
}

void SystemAudioCapture::stop() {
    if (!desk_.isCapturingSystemAudio && !isSetUp_ && !inputNode_ && !player_ && !startUnderWay_) {
        return; // nothing runs, nothing to tell
    }
    mirror_->capturing.store(false, std::memory_order_release);
    startUnderWay_ = false;
    ++session_;
    letGoPendingInput();
    desk_.isCapturingSystemAudio = false;
    std::shared_ptr<InputNode> input = std::move(inputNode_);
    if (input) {
        // Waits out a delivery under way: after this the tap is never called again.
        input->removeTap();
    }
    if (player_) {
        AudioEngine& engine = audio_.engine();
        player_->stop();
        engine.disconnectOutput(*player_);
        // The preview player gets its place in the import chain back.
        engine.connect(*audio_.nodes().importPlayer, *audio_.nodes().importTimePitch, 0);
    }
    OpeningInput::letGoRunning(std::move(input), stopWaitLimit);
    player_.reset();
    isSetUp_ = false;
    qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio capture stopped");
    desk_.blackHoleInstallStatus = QString();
}

void SystemAudioCapture::installHelp() {
    // Nothing to download: the monitor comes with the sound server. What the user needs is
    // to know how the sound reaches it, or what is missing.
    desk_.showBlackHoleInstallAlert = false;
    desk_.blackHoleInstallStatus = QString::fromUtf8(checkingStatus);
    lookForMonitor([this](const SinkMonitorLookup& lookup) {
        switch (lookup.outcome) {
        case SinkMonitorLookup::Outcome::Found:
            desk_.blackHoleInstallStatus =
                QString::fromUtf8(routeThroughSinkHelp).arg(lookup.monitor.sinkName);
            return;
        case SinkMonitorLookup::Outcome::NotFound:
            desk_.blackHoleInstallStatus = QString::fromUtf8(chooseOutputHelp);
            return;
        case SinkMonitorLookup::Outcome::ServerFailed:
            desk_.blackHoleInstallStatus = QString::fromUtf8(startServerHelp);
            return;
        case SinkMonitorLookup::Outcome::ToolFailed:
            desk_.blackHoleInstallStatus = QString::fromUtf8(installToolHelp);
            return;
        }
    });
}

} // namespace vorlix
