// Construction, the audio graph and the level meters.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/ProcessorArchitecture.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/model/Logging.h"
#include "Vorlix/model/VorlixChassisSlapDetector.h"
#include "Vorlix/model/VorlixSampleBuffers.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"
#include "audio/files/AudioFile.h"
#include "audio/nodes/InputNode.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"
#include "common/MainThread.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <utility>

namespace vorlix {

using namespace vorlix::audio;

namespace {
// Where flashes go when the app gave no presenter.
class NoFlashes final : public VorlixFlashPresenter {
  public:
    void flash(const QString&, const QString&, double, const QString&, quint64) override {}
    void dismissAll() override {}
};
NoFlashes noFlashes;
} // namespace

VorlixViewModel::Environment VorlixViewModel::Environment::system() {
    Environment environment;
    environment.makeOutputDevice = [] { return makeSystemOutputDevice(); };
    environment.makeCaptureDevice = [] { return makeSystemCaptureDevice(); };
    environment.clock = std::make_shared<SystemDeskClock>();
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    environment.documentsFolder =
        documents.isEmpty() ? QDir::home().filePath(QStringLiteral("Documents")) : documents.front();
    environment.ytDlpSearchPaths = vorlix::ytDlpSearchPaths();
    environment.cpuArchitecture = currentCpuArchitecture();
    environment.speechCommand = QStringLiteral("espeak-ng");
    environment.pactlCommand = QStringLiteral("pactl");
    return environment;
}

const QStringList& VorlixViewModel::padLabels() {
    static const QStringList labels = {
        QStringLiteral("Kick"), QStringLiteral("Snare"), QStringLiteral("Hat"),  QStringLiteral("Clap"),
        QStringLiteral("Bass"), QStringLiteral("Riser"), QStringLiteral("Chop"), QStringLiteral("Horn")};
    return labels;
}

const QStringList& VorlixViewModel::voicePresets() {
    static const QStringList presets = {
        QStringLiteral("Back to work — let's go."),
        QStringLiteral("Coffee break is over, legend."),
        QStringLiteral("Focus mode: engaged."),
        QStringLiteral("That email can wait — vibe first."),
        QStringLiteral("One more track, then we ship."),
        QStringLiteral("Desk DJ takeover."),
        QStringLiteral("Listen up — this channel is for the mission only."),
        QStringLiteral("Sound check: you are loud, you are clear, you are go."),
        QStringLiteral("No whispering on this net. Push the message."),
        QStringLiteral("Maximum volume. Minimum excuses."),
        QStringLiteral("If you’re not on comms, you’re off the air."),
    };
    return presets;
}

VorlixViewModel::VorlixViewModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.flashPresenter) {
        environment_.flashPresenter = &noFlashes;
    }
    if (!environment_.clock) {
        environment_.clock = std::make_shared<SystemDeskClock>();
    }
    // Node objects exist from the start; nothing is attached, started or synthesized
    // until the graph is first needed.
    engine_ = std::make_unique<AudioEngine>(environment_.makeOutputDevice ? environment_.makeOutputDevice()
                                                                          : makeSystemOutputDevice());
    nodes_ = DeskNodes::make(*engine_);
    transportStart_ = environment_.clock->mediaTime();

    downloadsDir_ = QDir(environment_.documentsFolder).filePath(QStringLiteral("Vorlix Downloads"));
    downloadsManifestURL_ = QDir(downloadsDir_).filePath(QStringLiteral("downloads.json"));

    setupEffects();

    // The library is restored on a later turn of the event loop, after the
    // constructor has returned.
    postToMainThread(QPointer<VorlixViewModel>(this),
                     [](VorlixViewModel& model) { model.loadSavedDownloads(); });
}

void VorlixViewModel::prepareFlashes() {
    flashPresenter().prepare();
}

VorlixViewModel::~VorlixViewModel() {
    // A save held for the first frame is not lost with a desk closed before it.
    releaseManifestSaves();
    if (slapDetector_) {
        slapDetector_.reset();
    }
    // Timers first: none may fire into a half-destroyed model.
    beatTimer_.reset();
    transportTimer_.reset();
    seqTimer_.reset();
    mixThrottleTask_.reset();
    meterDecayTimer_.reset();
    positionUpdateTimer_.reset();
    waveformKeyboardFXDismiss_.reset();
    engine_.reset();
}

std::unique_ptr<DeskTimer> VorlixViewModel::makeTimer() {
    return environment_.clock->makeTimer();
}

void VorlixViewModel::prepareAudioEngineIfNeeded() {
    if (nodes_.isBuilt()) {
        return;
    }
    setupAudio();
    applyMixLevels();
}

void VorlixViewModel::setupAudio() {
    for (auto make : {&VorlixSampleBuffers::kick, &VorlixSampleBuffers::snare, &VorlixSampleBuffers::hiHat,
                      &VorlixSampleBuffers::clap, &VorlixSampleBuffers::bassNote, &VorlixSampleBuffers::riser,
                      &VorlixSampleBuffers::chop, &VorlixSampleBuffers::airhorn}) {
        if (auto buffer = make()) {
            padBuffers_.push_back(std::move(buffer));
        }
    }
    tickBuffer_ = VorlixSampleBuffers::beatTick();
    nodes_.mainMixer->setVolume(1.0f);
    nodes_.build(padCount, padQueueLimit);
    nodes_.importTimePitch->setRate(1.0f);
    nodes_.importTimePitch->setPitch(0.0f);

    QString error;
    if (!engine_->start(&error)) {
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: engine start failed: ") + error;
        engineStartError_ = error.isEmpty() ? QStringLiteral("the output device did not start") : error;
        noteAudioEngineState(AudioEngineState::failedToStart);
        return;
    }
    engineStarted_ = true;
    noteAudioEngineState(audioEngineState());
    installMeterTapsIfNeeded();
    startMeterDecayTimerIfNeeded();
}

// --- level meters ---

float VorlixViewModel::peakMagnitude(const AudioBuffer& buffer) {
    return buffer.peakMagnitude();
}

void VorlixViewModel::installMeterTapsIfNeeded() {
    if (meterTapsInstalled_) {
        return;
    }
    meterTapsInstalled_ = true;
    for (MixerNode* mixer : nodes_.meteredMixers()) {
        mixer->installLevelTap();
    }
}

void VorlixViewModel::startMeterDecayTimerIfNeeded() {
    meterDecayTimer_ = makeTimer();
    meterDecayTimer_->start(std::chrono::nanoseconds(static_cast<long long>(meterIntervalSeconds * 1e9)),
                            true, [this] { tickMeters(); });
}

void VorlixViewModel::tickMeters() {
    const auto [padsMixer, importMixer, mainMixer, voiceMixer] = nodes_.meteredMixers();
    const float pads = padsMixer->takeLevelPeak();
    const float import = importMixer->takeLevelPeak();
    const float main = mainMixer->takeLevelPeak();
    const float voice = voiceMixer->takeLevelPeak();
    meterPads = std::min(1.0, meterPads * 0.88 + static_cast<double>(pads) * 0.12);
    meterImport = std::min(1.0, meterImport * 0.88 + static_cast<double>(import) * 0.12);
    meterMaster = std::min(1.0, meterMaster * 0.88 + static_cast<double>(main) * 0.12);
    meterVoice = std::min(1.0, meterVoice * 0.88 + static_cast<double>(voice) * 0.12);
    // About once a second: asking the output takes its lock.
    const double now = environment_.clock->mediaTime();
    if (!lastHealthCheck_ || now - *lastHealthCheck_ >= healthCheckIntervalSeconds) {
        lastHealthCheck_ = now;
        checkOutputHealth();
    }
}

// --- output health ---

VorlixViewModel::AudioEngineState VorlixViewModel::audioEngineState() const {
    return audioEngineStateWith(engineStarted_ ? outputHealth() : DeviceHealth{});
}

VorlixViewModel::AudioEngineState VorlixViewModel::audioEngineStateWith(const DeviceHealth& health) const {
    if (!nodes_.isBuilt()) {
        return AudioEngineState::starting;
    }
    if (!engineStarted_) {
        return engineStartError_.isEmpty() ? AudioEngineState::stopped : AudioEngineState::failedToStart;
    }
    if (!engine_->isRunning()) {
        return AudioEngineState::stopped;
    }
    if (health.running) {
        return AudioEngineState::running;
    }
    return health.reconnecting ? AudioEngineState::reconnecting : AudioEngineState::stopped;
}

bool VorlixViewModel::isAudioEngineRunning() const {
    return audioEngineState() == AudioEngineState::running;
}

DeviceHealth VorlixViewModel::outputHealth() const {
    return engine_->device().health();
}

void VorlixViewModel::checkOutputHealth() {
    const DeviceHealth health = outputHealth();
    noteAudioEngineState(audioEngineStateWith(health),
                         health.error.isEmpty() ? QStringLiteral("the output stream ended.") : health.error);
    const double now = environment_.clock->mediaTime();
    // A lost stream has no buffering to tell of; its underruns are told once one plays again.
    if (health.running && health.underruns > reportedUnderruns_ &&
        (!lastUnderrunReport_ || now - *lastUnderrunReport_ >= underrunLogIntervalSeconds)) {
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: audio output underruns: %1 more, %2 in all; buffer now %3 "
                              "frames, output latency %4 ms")
                   .arg(health.underruns - reportedUnderruns_)
                   .arg(health.underruns)
                   .arg(health.bufferFrames)
                   .arg(QString::number(health.outputLatencySeconds * 1000.0, 'f', 1));
        reportedUnderruns_ = health.underruns;
        lastUnderrunReport_ = now;
    }
}

void VorlixViewModel::noteAudioEngineState(AudioEngineState state, const QString& reason) {
    const AudioEngineState before = std::exchange(announcedEngineState_, state);
    if (state == before) {
        return;
    }
    const bool wasPlaying = before == AudioEngineState::running || before == AudioEngineState::reconnecting;
    if (state == AudioEngineState::reconnecting) {
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: audio output lost, reconnecting: ") + reason;
    } else if (state == AudioEngineState::stopped && wasPlaying && !reason.isEmpty()) {
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: audio output stopped: ") + reason;
    } else if (state == AudioEngineState::running && before == AudioEngineState::reconnecting) {
        qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: audio output reconnected");
    }
    emit audioEngineChanged();
}

void VorlixViewModel::removeMeterTaps() {
    if (!meterTapsInstalled_) {
        return;
    }
    for (MixerNode* mixer : nodes_.meteredMixers()) {
        mixer->removeLevelTap();
    }
    meterTapsInstalled_ = false;
}

// --- library ---

std::optional<VorlImportedTrack> VorlixViewModel::selectedTrack() const {
    if (!selectedImportId.get()) {
        return std::nullopt;
    }
    for (const VorlImportedTrack& track : importedTracks.get()) {
        if (track.id == *selectedImportId.get()) {
            return track;
        }
    }
    return std::nullopt;
}

} // namespace vorlix
