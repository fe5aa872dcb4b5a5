// System-audio capture: what other applications play reaches the sound server's
// default output; the desk records that output's monitor and replays it into the
// import deck's chain, so it takes the deck's rate, pitch and pan and the rack.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/model/Logging.h"

#include "audio/devices/PulseSourceCaptureDevice.h"
#include "audio/devices/SinkMonitorLookup.h"
#include "audio/engine/AudioEngine.h"
#include "audio/nodes/InputNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/TimePitchNode.h"
#include "common/MainThread.h"

#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cstdint>

namespace vorlix {

using namespace vorlix::audio;

struct VorlixViewModel::CaptureState {
    static constexpr int tapBufferFrames = 1024;
    // Captured buffers queued on the replay player, the playing one included. The
    // capture runs on the sound server's clock, not the desk's, so the queue must
    // not grow without end: beyond this a buffer is dropped (4 × 1024 frames ≈ 93 ms).
    static constexpr int replayQueueLimit = 4;

    static constexpr const char* checkingStatus = "Checking system audio...";
    static constexpr const char* notFoundStatus =
        "⚠️ System audio monitor not found. Click INSTALL button below";
    static constexpr const char* capturingStatus = "✅ Capturing system audio! Set Sound Output to '%1'";
    static constexpr const char* engineStoppedStatus = "⚠️ Audio engine not running. Capture not started";
    static constexpr const char* openFailedStatus = "⚠️ System audio could not be opened";
    static constexpr const char* routeThroughSinkHelp =
        "📦 Play other apps through '%1', then start the capture";
    static constexpr const char* chooseOutputHelp =
        "📦 Choose a Sound Output in the sound settings, then start the capture again";
    static constexpr const char* startServerHelp =
        "📦 Start PipeWire or PulseAudio, then start the capture again";
    static constexpr const char* installToolHelp = "Install manually: sudo apt install pulseaudio-utils";

    // What the capture tap reads on its own thread: copies of main-thread members.
    struct TapMirror {
        std::atomic<bool> capturing{false};
        std::atomic<float> gain{0.8f};
        // Buffers posted to the main thread and not yet scheduled.
        std::atomic<int> buffersInFlight{0};
    };

    explicit CaptureState(VorlixViewModel& owner)
        : model(owner), guard(&owner), mirror(std::make_shared<TapMirror>()) {
        syncMirror();
        mirrorUpdates =
            QObject::connect(&owner, &VorlixViewModel::captureChanged, &owner, [this] { syncMirror(); });
    }

    ~CaptureState() { QObject::disconnect(mirrorUpdates); }

    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    static CaptureState& of(VorlixViewModel& model) {
        if (!model.capture_) {
            model.capture_ = std::make_shared<CaptureState>(model);
        }
        return *model.capture_;
    }

    void syncMirror() {
        mirror->gain.store(static_cast<float>(model.systemAudioVolume.get()), std::memory_order_relaxed);
        mirror->capturing.store(model.isCapturingSystemAudio.get(), std::memory_order_release);
    }

    // Looks for the default output's monitor off the main thread; `done` runs on
    // the main thread while the model lives.
    void lookForMonitor(std::function<void(VorlixViewModel&, const SinkMonitorLookup&)> done) {
        const QString pactl = model.environment_.pactlCommand.isEmpty() ? QStringLiteral("pactl")
                                                                        : model.environment_.pactlCommand;
        QThreadPool::globalInstance()->start([pactl, guard = guard, done = std::move(done)] {
            const SinkMonitorLookup lookup = lookUpDefaultSinkMonitor(pactl);
            postToMainThread(guard, [lookup, done](VorlixViewModel& owner) { done(owner, lookup); });
        });
    }

    std::unique_ptr<CaptureDevice> makeDevice(const QString& sourceName) const {
        if (model.environment_.makeSourceCaptureDevice) {
            return model.environment_.makeSourceCaptureDevice(sourceName);
        }
        return std::make_unique<PulseSourceCaptureDevice>(sourceName);
    }

    // The capture tap, on the input's tap thread.
    InputNode::TapBlock makeTap(std::uint64_t tapSession) const {
        return [guard = guard, mirror = mirror, tapSession](std::shared_ptr<AudioBuffer> buffer) {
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
            postToMainThread(guard, [captured, tapSession](VorlixViewModel& owner) {
                CaptureState::of(owner).replay(captured, tapSession);
            });
        };
    }

    // Main thread: one captured buffer joins the replay queue.
    void replay(std::shared_ptr<const AudioBuffer> buffer, std::uint64_t bufferSession) {
        mirror->buffersInFlight.fetch_sub(1, std::memory_order_acq_rel);
        PlayerNode* player = model.systemAudioPlayer_.get();
        if (bufferSession != session || player == nullptr) {
            return;
        }
        if (!player->isPlaying()) {
            player->play();
        }
        player->scheduleBuffer(std::move(buffer));
    }

    // Main thread: the input has been opened (or not) off the main thread.
    void finishStart(std::uint64_t startSession, const std::shared_ptr<std::unique_ptr<InputNode>>& input,
                     bool opened, const QString& error) {
        if (!startUnderWay || startSession != session) {
            return; // stopped meanwhile; the input closes with its last holder
        }
        startUnderWay = false;
        if (!opened) {
            qCWarning(vorlixAudio).noquote()
                << QStringLiteral("Vorlix: System audio capture failed: ") + error;
            model.blackHoleInstallStatus = QString::fromUtf8(openFailedStatus);
            return;
        }
        model.inputNode_ = std::move(*input);
        // One replay player serves every capture: the engine keeps what it attached.
        if (!sparePlayer) {
            sparePlayer = std::make_shared<PlayerNode>();
            sparePlayer->setQueueLimit(replayQueueLimit);
            model.engine_->attach(sparePlayer);
        }
        model.systemAudioPlayer_ = sparePlayer;
        // Takes the time-pitch unit's single input over from the preview player.
        model.engine_->connect(*model.systemAudioPlayer_, *model.nodes_.importTimePitch, 0);
        model.inputNode_->installTap(tapBufferFrames, makeTap(session));
        model.systemAudioPlayer_->play();
        model.isCapturingSystemAudio = true;
        model.isSystemAudioSetup_ = true;
        syncMirror();
        model.blackHoleInstallStatus = QString::fromUtf8(capturingStatus).arg(monitor.sinkName);
        qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio capture active");
    }

    VorlixViewModel& model;
    // Work from other threads reaches the model through this, and nothing once it is gone.
    QPointer<VorlixViewModel> guard;
    std::shared_ptr<TapMirror> mirror;
    QMetaObject::Connection mirrorUpdates;
    // From the toggle until the capture runs or the start fails; a toggle then waits.
    bool startUnderWay = false;
    // Advanced by every stop: lookups, inputs and buffers of an earlier start are let go.
    std::uint64_t session = 0;
    SinkMonitor monitor;
    std::shared_ptr<PlayerNode> sparePlayer;
};

void VorlixViewModel::toggleSystemAudioCapture() {
    if (isCapturingSystemAudio || isSystemAudioSetup_) {
        stopSystemAudioCapture();
        return;
    }
    CaptureState& state = CaptureState::of(*this);
    // One start at a time: a second one would open a second input and tap.
    if (state.startUnderWay) {
        return;
    }
    state.startUnderWay = true;
    blackHoleInstallStatus = QString::fromUtf8(CaptureState::checkingStatus);
    checkAndStartCapture();
}

void VorlixViewModel::scanForInputDevices() {
    checkForBlackHole();
}

void VorlixViewModel::checkForBlackHole() {
    CaptureState::of(*this).lookForMonitor([](VorlixViewModel& model, const SinkMonitorLookup& lookup) {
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
        model.showBlackHoleInstallAlert = true;
    });
}

void VorlixViewModel::checkAndStartCapture() {
    CaptureState& state = CaptureState::of(*this);
    const std::uint64_t session = state.session;
    state.lookForMonitor([session](VorlixViewModel& model, const SinkMonitorLookup& lookup) {
        CaptureState& current = CaptureState::of(model);
        if (!current.startUnderWay || current.session != session) {
            return;
        }
        if (lookup.outcome != SinkMonitorLookup::Outcome::Found) {
            if (!lookup.errorText.isEmpty()) {
                qCWarning(vorlixAudio).noquote()
                    << QStringLiteral("Vorlix: Failed to check for a system audio monitor: ") +
                           lookup.errorText;
            }
            qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio monitor not found");
            current.startUnderWay = false;
            model.blackHoleInstallStatus = QString::fromUtf8(CaptureState::notFoundStatus);
            model.showBlackHoleInstallAlert = true;
            return;
        }
        qCInfo(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: System audio monitor found - starting capture");
        current.monitor = lookup.monitor;
        model.setupSystemAudioCapture();
    });
}

void VorlixViewModel::setupSystemAudioCapture() {
    CaptureState& state = CaptureState::of(*this);
    // On the main thread, so the graph is ready before the input is taken.
    prepareAudioEngineIfNeeded();
    if (!engine_->isRunning()) {
        state.startUnderWay = false;
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: System audio capture not started: the audio engine is not running");
        blackHoleInstallStatus = QString::fromUtf8(CaptureState::engineStoppedStatus);
        return;
    }
    auto input = std::make_shared<std::unique_ptr<InputNode>>(
        std::make_unique<InputNode>(state.makeDevice(state.monitor.sourceName)));
    const std::uint64_t session = state.session;
    // Opening waits for the sound server, so it happens off the main thread.
    QThreadPool::globalInstance()->start([input, guard = state.guard, session] {
        QString error;
        const bool opened = (*input)->start(&error);
        postToMainThread(guard, [input, opened, error, session](VorlixViewModel& model) {
            CaptureState::of(model).finishStart(session, input, opened, error);
        });
    });
}

void VorlixViewModel::stopSystemAudioCapture() {
    const bool startUnderWay = capture_ && capture_->startUnderWay;
    if (!isCapturingSystemAudio && !isSystemAudioSetup_ && !inputNode_ && !systemAudioPlayer_ &&
        !startUnderWay) {
        return; // nothing runs, nothing to tell
    }
    if (capture_) {
        capture_->mirror->capturing.store(false, std::memory_order_release);
        capture_->startUnderWay = false;
        ++capture_->session;
    }
    isCapturingSystemAudio = false;
    if (inputNode_) {
        // Waits out a delivery under way: after this the tap is never called again.
        inputNode_->removeTap();
    }
    if (systemAudioPlayer_) {
        systemAudioPlayer_->stop();
        engine_->disconnectOutput(*systemAudioPlayer_);
        // The preview player gets its place in the import chain back.
        engine_->connect(*nodes_.importPlayer, *nodes_.importTimePitch, 0);
    }
    if (inputNode_) {
        inputNode_->stop();
    }
    inputNode_.reset();
    systemAudioPlayer_.reset();
    isSystemAudioSetup_ = false;
    qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: System audio capture stopped");
    blackHoleInstallStatus = QString();
}

void VorlixViewModel::installBlackHole() {
    // Nothing to download: the monitor comes with the sound server. What the user
    // needs is to know how the sound reaches it, or what is missing.
    showBlackHoleInstallAlert = false;
    blackHoleInstallStatus = QString::fromUtf8(CaptureState::checkingStatus);
    CaptureState::of(*this).lookForMonitor([](VorlixViewModel& model, const SinkMonitorLookup& lookup) {
        switch (lookup.outcome) {
        case SinkMonitorLookup::Outcome::Found:
            model.blackHoleInstallStatus =
                QString::fromUtf8(CaptureState::routeThroughSinkHelp).arg(lookup.monitor.sinkName);
            return;
        case SinkMonitorLookup::Outcome::NotFound:
            model.blackHoleInstallStatus = QString::fromUtf8(CaptureState::chooseOutputHelp);
            return;
        case SinkMonitorLookup::Outcome::ServerFailed:
            model.blackHoleInstallStatus = QString::fromUtf8(CaptureState::startServerHelp);
            return;
        case SinkMonitorLookup::Outcome::ToolFailed:
            model.blackHoleInstallStatus = QString::fromUtf8(CaptureState::installToolHelp);
            return;
        }
    });
}

} // namespace vorlix
