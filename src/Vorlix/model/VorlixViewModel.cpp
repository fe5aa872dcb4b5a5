// Construction, the audio graph and the level meters.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/model/Logging.h"
#include "Vorlix/model/VorlixChassisSlapDetector.h"
#include "Vorlix/model/VorlixSampleBuffers.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/files/AudioFile.h"
#include "audio/graph/AudioEngine.h"
#include "audio/nodes/InputNode.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <mutex>
#include <tuple>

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

// Peaks of the four metered buses since the last drain. The render thread keeps
// each bus's running maximum in an atomic of the mixer's level tap; collecting
// them and the fields below are guarded by the lock, on the main thread.
class VorlixViewModel::MeterPeakCapture {
  public:
    MeterPeakCapture(std::shared_ptr<MixerNode> pads, std::shared_ptr<MixerNode> import,
                     std::shared_ptr<MixerNode> main, std::shared_ptr<MixerNode> voice)
        : padsMixer_(std::move(pads)), importMixer_(std::move(import)), mainMixer_(std::move(main)),
          voiceMixer_(std::move(voice)) {}

    void notePads(float peak) { noteMax(pads_, peak); }
    void noteImport(float peak) { noteMax(imp_, peak); }
    void noteMain(float peak) { noteMax(main_, peak); }
    void noteVoice(float peak) { noteMax(voice_, peak); }

    // Reads and clears the four peaks: pads, import, main, voice.
    std::tuple<float, float, float, float> drain() {
        std::lock_guard guard(lock_);
        noteMax(pads_, padsMixer_->takeLevelPeak());
        noteMax(imp_, importMixer_->takeLevelPeak());
        noteMax(main_, mainMixer_->takeLevelPeak());
        noteMax(voice_, voiceMixer_->takeLevelPeak());
        const auto result = std::make_tuple(pads_, imp_, main_, voice_);
        pads_ = imp_ = main_ = voice_ = 0.0f;
        return result;
    }

  private:
    static void noteMax(float& field, float peak) {
        if (field < peak) {
            field = peak;
        }
    }

    std::mutex lock_;
    std::shared_ptr<MixerNode> padsMixer_, importMixer_, mainMixer_, voiceMixer_;
    float pads_ = 0.0f;
    float imp_ = 0.0f;
    float main_ = 0.0f;
    float voice_ = 0.0f;
};

VorlixViewModel::Environment VorlixViewModel::Environment::system() {
    Environment environment;
    environment.makeOutputDevice = [] { return makeSystemOutputDevice(); };
    environment.makeCaptureDevice = [] { return makeSystemCaptureDevice(); };
    environment.clock = std::make_shared<SystemDeskClock>();
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    environment.documentsFolder =
        documents.isEmpty() ? QDir::home().filePath(QStringLiteral("Documents")) : documents.front();
    environment.ytDlpSearchPaths = YtDlpLocator::defaultSearchPaths();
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
    padsMixer_ = std::make_shared<MixerNode>();
    importMixer_ = std::make_shared<MixerNode>();
    effectsMixer_ = std::make_shared<MixerNode>();
    beatPlayer_ = std::make_shared<PlayerNode>();
    importPlayer_ = std::make_shared<PlayerNode>();
    importTimePitch_ = std::make_shared<TimePitchNode>();
    reverb_ = std::make_shared<ReverbNode>();
    delay_ = std::make_shared<DelayNode>();
    filter_ = std::make_shared<EqNode>(1);
    distortion_ = std::make_shared<DistortionNode>();
    masterToneEQ_ = std::make_shared<EqNode>(3);
    testTonePlayer_ = std::make_shared<PlayerNode>();
    voiceDropPlayer_ = std::make_shared<PlayerNode>();
    voiceTimePitch_ = std::make_shared<TimePitchNode>();
    voiceToneEQ_ = std::make_shared<EqNode>(3);
    voiceDistortion_ = std::make_shared<DistortionNode>();
    voiceBusMixer_ = std::make_shared<MixerNode>();
    transportStart_ = environment_.clock->mediaTime();

    mainMixer_ = engine_->mainMixer();
    meterPeaks_ = std::make_unique<MeterPeakCapture>(padsMixer_, importMixer_, mainMixer_, voiceBusMixer_);

    downloadsDir_ = QDir(environment_.documentsFolder).filePath(QStringLiteral("Vorlix Downloads"));
    downloadsManifestURL_ = QDir(downloadsDir_).filePath(QStringLiteral("downloads.json"));

    setupEffects();

    // The library is restored on a later turn of the event loop, after the
    // constructor has returned.
    QTimer::singleShot(0, this, [this] { loadSavedDownloads(); });
}

VorlixViewModel::~VorlixViewModel() {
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

VorlixViewModel::AudioNodes VorlixViewModel::audioNodes() const {
    return {engine_.get(),    mainMixer_,       padsMixer_,      importMixer_,  effectsMixer_,
            preEffectsMixer_, &padPlayers_,     beatPlayer_,     importPlayer_, importTimePitch_,
            reverb_,          delay_,           filter_,         distortion_,   masterToneEQ_,
            testTonePlayer_,  voiceDropPlayer_, voiceTimePitch_, voiceToneEQ_,  voiceDistortion_,
            voiceBusMixer_};
}

void VorlixViewModel::prepareAudioEngineIfNeeded() {
    if (!padPlayers_.empty()) {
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
    mainMixer_->setVolume(1.0f);
    auto preEffects = std::make_shared<MixerNode>();
    for (const std::shared_ptr<AudioNode>& node : std::initializer_list<std::shared_ptr<AudioNode>>{
             preEffects, padsMixer_, importMixer_, effectsMixer_, importPlayer_, importTimePitch_,
             beatPlayer_, reverb_, delay_, filter_, distortion_, masterToneEQ_, testTonePlayer_,
             voiceDropPlayer_, voiceTimePitch_, voiceToneEQ_, voiceDistortion_, voiceBusMixer_}) {
        engine_->attach(node);
    }
    importTimePitch_->setRate(1.0f);
    importTimePitch_->setPitch(0.0f);
    for (int i = 0; i < padCount; ++i) {
        auto player = std::make_shared<PlayerNode>();
        player->setQueueLimit(padQueueLimit);
        engine_->attach(player);
        engine_->connect(*player, *padsMixer_);
        padPlayers_.push_back(std::move(player));
    }
    const std::pair<AudioNode*, AudioNode*> connections[] = {
        {padsMixer_.get(), preEffects.get()},
        {beatPlayer_.get(), mainMixer_.get()},
        {preEffects.get(), filter_.get()},
        {filter_.get(), delay_.get()},
        {delay_.get(), reverb_.get()},
        {reverb_.get(), distortion_.get()},
        {distortion_.get(), masterToneEQ_.get()},
        {masterToneEQ_.get(), effectsMixer_.get()},
        {effectsMixer_.get(), mainMixer_.get()},
        {importPlayer_.get(), importTimePitch_.get()},
        {importTimePitch_.get(), importMixer_.get()},
        {importMixer_.get(), preEffects.get()},
        {testTonePlayer_.get(), mainMixer_.get()},
        {voiceDropPlayer_.get(), voiceTimePitch_.get()},
        {voiceTimePitch_.get(), voiceToneEQ_.get()},
        {voiceToneEQ_.get(), voiceDistortion_.get()},
        {voiceDistortion_.get(), voiceBusMixer_.get()},
        {voiceBusMixer_.get(), mainMixer_.get()},
    };
    for (const auto& [source, destination] : connections) {
        engine_->connect(*source, *destination);
    }
    preEffectsMixer_ = std::move(preEffects);

    QString error;
    if (!engine_->start(&error)) {
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: engine start failed: ") + error;
        return;
    }
    engineStarted_ = true;
    installMeterTapsIfNeeded();
    startMeterDecayTimerIfNeeded();
}

// --- level meters ---

float VorlixViewModel::peakMagnitude(const AudioBuffer& buffer) {
    if (buffer.frameCount() < 1 || buffer.channelCount() < 1) {
        return 0.0f;
    }
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.channelCount(); ++channel) {
        const float* samples = buffer.channel(channel);
        for (FrameCount i = 0; i < buffer.frameCount(); ++i) {
            const float magnitude = std::fabs(samples[i]);
            // A sample that is not a number never raises the peak.
            if (peak < magnitude) {
                peak = magnitude;
            }
        }
    }
    return peak;
}

void VorlixViewModel::installMeterTapsIfNeeded() {
    if (meterTapsInstalled_) {
        return;
    }
    meterTapsInstalled_ = true;
    for (auto* mixer : {padsMixer_.get(), importMixer_.get(), mainMixer_.get(), voiceBusMixer_.get()}) {
        mixer->installLevelTap();
    }
}

void VorlixViewModel::startMeterDecayTimerIfNeeded() {
    meterDecayTimer_ = makeTimer();
    meterDecayTimer_->start(std::chrono::nanoseconds(static_cast<long long>(meterIntervalSeconds * 1e9)),
                            true, [this] { tickMeters(); });
}

void VorlixViewModel::tickMeters() {
    const auto [pads, import, main, voice] = meterPeaks_->drain();
    meterPads = std::min(1.0, meterPads * 0.88 + static_cast<double>(pads) * 0.12);
    meterImport = std::min(1.0, meterImport * 0.88 + static_cast<double>(import) * 0.12);
    meterMaster = std::min(1.0, meterMaster * 0.88 + static_cast<double>(main) * 0.12);
    meterVoice = std::min(1.0, meterVoice * 0.88 + static_cast<double>(voice) * 0.12);
}

void VorlixViewModel::removeMeterTaps() {
    if (!meterTapsInstalled_) {
        return;
    }
    for (auto* mixer : {padsMixer_.get(), importMixer_.get(), mainMixer_.get(), voiceBusMixer_.get()}) {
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

// --- keyboard ---

void VorlixViewModel::removeKeyboardMonitor() {
    keyMonitor_.reset();
    localKeyMonitor_.reset();
}

} // namespace vorlix
