// Construction of the model and its features, and the facade's operations that hand over
// to a feature.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/ProcessorArchitecture.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/model/ChassisSlapTrigger.h"
#include "Vorlix/model/DrumPads.h"
#include "Vorlix/model/ImportDeckPreview.h"
#include "Vorlix/model/KeyDispatch.h"
#include "Vorlix/model/SoundCheckTone.h"
#include "Vorlix/model/StepSequencer.h"
#include "Vorlix/model/SystemAudioCapture.h"
#include "Vorlix/model/TrackLibrary.h"
#include "Vorlix/model/TrackPlayback.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/files/AudioFile.h"
#include "audio/graph/AudioBuffer.h"
#include "audio/nodes/PlayerNode.h"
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
    // Both do nothing; prepare keeps the base class's empty body.
    void flash(const QString&, const QString&, double, const QString&, quint64) override {}
    void dismissAll() override {}
};
// One stateless instance serves every model built without a presenter, so flashPresenter() never
// has to test for null.
NoFlashes noFlashes;
} // namespace

// Fills only the seams that need no screen: flashPresenter, keyboardHost and discoLights stay
// null, while pickAudioFiles, openWithDesktop, makeSourceCaptureDevice,
// requestMicrophonePermission and configureYtDlpInstaller stay empty for the app or a test to set.
VorlixViewModel::Environment VorlixViewModel::Environment::system() {
    Environment environment;
    environment.makeOutputDevice = [] { return makeSystemOutputDevice(); };
    environment.makeCaptureDevice = [] { return makeSystemCaptureDevice(); };
    environment.clock = std::make_shared<SystemDeskClock>();
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // When Qt reports no Documents location, the folder falls back to "Documents" inside the home
    // directory; otherwise the first reported location wins.
    environment.documentsFolder =
        documents.isEmpty() ? QDir::home().filePath(QStringLiteral("Documents")) : documents.front();
    environment.ytDlpSearchPaths = vorlix::ytDlpSearchPaths();
    environment.cpuArchitecture = currentCpuArchitecture();
    environment.speechCommand = QStringLiteral("espeak-ng");
    environment.pactlCommand = QStringLiteral("pactl");
    return environment;
}

const QStringList& VorlixViewModel::padLabels() {
    return DrumPads::labels();
}

const QStringList& VorlixViewModel::voicePresets() {
    return VoiceDrops::presets();
}

VorlixViewModel::VorlixViewModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    // The presenter and the clock are defaulted before anything else runs, because the features
    // made below take the clock by reference and flash through flashPresenter().
    if (!environment_.flashPresenter) {
        environment_.flashPresenter = &noFlashes;
    }
    if (!environment_.clock) {
        environment_.clock = std::make_shared<SystemDeskClock>();
    }
    DeskClock& deskClock = *environment_.clock;
    // The engine is made before makeFeatures, since every feature reaches the graph through
    // DeskAudio. An empty makeOutputDevice falls back to the system device. The callback relays
    // the engine's state changes as audioEngineChanged().
    audio_ = std::make_unique<DeskAudio>(environment_.makeOutputDevice ? environment_.makeOutputDevice()
                                                                       : makeSystemOutputDevice(),
                                         deskClock, [this] { emit audioEngineChanged(); });
    makeFeatures(deskClock);

    // mix_ exists only once makeFeatures has run, so the effects are set up after it.
    mix_->setUpEffects();

    // The library is restored on a later turn of the event loop, after the
    // constructor has returned.
    postToMainThread(QPointer<VorlixViewModel>(this),
                     [](VorlixViewModel& model) { model.library_->restore(); });
}

// Delegates to the presenter, which may be the do-nothing default, whose prepare is empty.
void VorlixViewModel::prepareFlashes() {
    flashPresenter().prepare();
}

VorlixViewModel::~VorlixViewModel() {
    // A save held for the first frame is not lost with a desk closed before it.
    releaseManifestSaves();
    slap_->stop();
    // Clocks first: none may fire into a half-destroyed model.
    transport_->stopClocks();
    sequencer_->stopClock();
    mix_->cancelThrottledApply();
    meters_->stop();
    playback_->stopClock();
    keys_->stopBanner();
    // Resetting here tears the engine down inside the destructor body, before the member features
    // are destroyed in reverse declaration order. Without it, audio_ would go last, because it is
    // declared first.
    audio_.reset();
}

// --- audio graph ---

void VorlixViewModel::prepareAudioEngineIfNeeded() {
    // Only the first call builds; later calls return at once, so the screens may call this as
    // often as they like.
    if (audio_->isBuilt()) {
        return;
    }
    audio_->build(padCount, padQueueLimit);
    // The meters start only when the engine did not fail to start, but the mix levels are applied
    // in either case.
    if (audio_->state() != AudioEngineState::failedToStart) {
        meters_->start();
    }
    applyMixLevels();
}

// Static and stateless; it just forwards to the buffer's own peak.
float VorlixViewModel::peakMagnitude(const AudioBuffer& buffer) {
    return buffer.peakMagnitude();
}

// --- pads, transport and sequencer ---

void VorlixViewModel::triggerPad(int index, bool showPerformOverlay, const QString& keyCaption) {
    pads_->trigger(index, showPerformOverlay, keyCaption);
}

void VorlixViewModel::togglePlay() {
    transport_->togglePlay();
}

void VorlixViewModel::setBpm(double value) {
    // The transport takes the new tempo before the sequencer is asked to restart, so a restart
    // already sees the new BPM.
    transport_->setBpm(value);
    sequencer_->restartIfRunning();
}

void VorlixViewModel::stopAllLayers() {
    // The three layers are stopped before the transport is paused.
    stopAllTracks();
    stopImport();
    stopSequencer();
    transport_->pause();
}

bool VorlixViewModel::sequencerCell(int row, int col) const {
    return sequencer_->cell(row, col);
}

void VorlixViewModel::toggleSequencerCell(int row, int col) {
    sequencer_->toggleCell(row, col);
}

void VorlixViewModel::clearSequencer() {
    sequencer_->clear();
}

void VorlixViewModel::toggleSequencer() {
    sequencer_->toggle();
}

void VorlixViewModel::stopSequencer() {
    sequencer_->stop();
}

// --- mix ---

void VorlixViewModel::requestThrottledApplyMixLevels() {
    // Each mix member built with throttledApply() calls this from its change hook, so a stream of
    // slider changes reaches the mix feature here; applyMixLevels below applies at once instead.
    mix_->requestThrottledApply();
}

void VorlixViewModel::applyMixLevels() {
    mix_->apply();
}

void VorlixViewModel::resetEffects() {
    mix_->resetEffects();
}

void VorlixViewModel::applyBoldCommandMixPreset() {
    mix_->applyBoldCommandPreset();
}

// --- system-audio capture ---

void VorlixViewModel::toggleSystemAudioCapture() {
    capture_->toggle();
}

void VorlixViewModel::scanForInputDevices() {
    capture_->scanForInputDevices();
}

void VorlixViewModel::installBlackHole() {
    // Forwards to the capture feature's install help.
    capture_->installHelp();
}

// --- sound-check tone and chassis slap ---

void VorlixViewModel::playSoundCheckTone() {
    tone_->play();
}

void VorlixViewModel::setChassisSlapEnabled(bool on) {
    slap_->setEnabled(on);
}

// --- multi-track playback ---

void VorlixViewModel::toggleTrackPlayback(const QUuid& id) {
    // Every track operation is keyed by the track's id and handled entirely by the playback
    // feature.
    playback_->toggle(id);
}

void VorlixViewModel::playTrack(const QUuid& id, std::optional<double> fromPosition) {
    playback_->play(id, fromPosition);
}

void VorlixViewModel::pauseTrack(const QUuid& id) {
    playback_->pause(id);
}

void VorlixViewModel::resumeTrack(const QUuid& id) {
    playback_->resume(id);
}

void VorlixViewModel::seekTrack(const QUuid& id, double position) {
    playback_->seek(id, position);
}

void VorlixViewModel::setTrackVolume(const QUuid& id, double volume) {
    playback_->setVolume(id, volume);
}

void VorlixViewModel::stopTrack(const QUuid& id) {
    playback_->stop(id);
}

void VorlixViewModel::stopAllTracks() {
    playback_->stopAll();
}

std::shared_ptr<audio::PlayerNode> VorlixViewModel::trackPlayer(const QUuid& id) const {
    // Forwarded as is; the header describes it as the player of a track that has been played.
    return playback_->player(id);
}

// --- import deck preview ---

void VorlixViewModel::toggleImportPlay() {
    importDeck_->toggle();
}

void VorlixViewModel::playImport() {
    importDeck_->play();
}

void VorlixViewModel::prepareImportPlayback(std::shared_ptr<const AudioFile> file) {
    // Ownership of the shared file pointer moves into the import deck.
    importDeck_->prepare(std::move(file));
}

void VorlixViewModel::seekImport(double fraction) {
    importDeck_->seek(fraction);
}

void VorlixViewModel::stopImport() {
    importDeck_->stop();
}

// --- keyboard ---

void VorlixViewModel::installKeyboardMonitorIfNeeded() {
    // Per the header, this removes both shortcut monitors, then reinstalls them only while
    // shortcuts are enabled.
    keys_->installMonitorIfNeeded();
}

void VorlixViewModel::removeKeyboardMonitor() {
    keys_->removeMonitor();
}

const QStringList& VorlixViewModel::padKeyDigits() {
    // These static tables come from KeyboardShortcuts and need no model instance.
    return KeyboardShortcuts::padKeyDigits();
}

const QStringList& VorlixViewModel::padKeyLetters() {
    return KeyboardShortcuts::padKeyLetters();
}

const QList<VorlixViewModel::ShortcutEntry>& VorlixViewModel::allShortcuts() {
    return KeyboardShortcuts::allShortcuts();
}

const QList<VorlixViewModel::ShortcutTrainerRow>& VorlixViewModel::shortcutTrainerRows() {
    return KeyboardShortcuts::trainerRows();
}

QString VorlixViewModel::levelPercentText(double level) {
    return KeyboardShortcuts::levelPercentText(level);
}

QString VorlixViewModel::makeupGainText(double gain) {
    return KeyboardShortcuts::makeupGainText(gain);
}

// --- voice drops ---

void VorlixViewModel::speakCustomDrop() {}

void VorlixViewModel::speakPreset(int index) {
    voice_->speakPreset(index);
}

void VorlixViewModel::applyMilitaryVoiceCharacterPreset() {
    // Each voice preset and reset goes straight to the voice-drops feature, which writes the
    // published voice members.
    voice_->applyMilitaryCharacterPreset();
}

void VorlixViewModel::applyMorphSmurfVoiceCharacterPreset() {
    voice_->applyMorphSmurfCharacterPreset();
}

void VorlixViewModel::resetVoiceCharacterMorph() {
    voice_->resetCharacterMorph();
}

void VorlixViewModel::applySaharaVoiceTonePreset() {
    voice_->applySaharaTonePreset();
}

bool VorlixViewModel::containsArabicScript(const QString& text) {
    return VoiceDrops::containsArabicScript(text);
}

QString VorlixViewModel::pickSayVoiceIdentifier(const QString& text, const QString& tag) {
    return VoiceDrops::pickSayVoiceIdentifier(text, tag);
}

void VorlixViewModel::runSayExport(const QString& text, const QString& outputPath, int wordsPerMinute,
                                   const QString& voiceIdentifier, std::function<void(bool)> done) {
    // The completion callback is moved through unchanged; the header says it runs on the main
    // thread with whether the WAV file was made.
    voice_->runSayExport(text, outputPath, wordsPerMinute, voiceIdentifier, std::move(done));
}

VorlixViewModel::VoiceLoadResult VorlixViewModel::voiceBufferMatchingEngine(const AudioFile& file) {
    return VoiceDrops::bufferMatchingEngine(file);
}

void VorlixViewModel::scheduleVoiceBuffer(std::shared_ptr<const AudioBuffer> buffer,
                                          const QString& tempFilePath) {
    voice_->schedule(std::move(buffer), tempFilePath);
}

// --- library and downloads ---

void VorlixViewModel::analyzeWaveform(const VorlImportedTrack& track,
                                      std::function<void(std::optional<QList<float>>)> done) {
    library_->analyzeWaveform(track, std::move(done));
}

QString VorlixViewModel::downloadsDirectory() const {
    return library_->directory();
}

QString VorlixViewModel::downloadsManifestPath() const {
    return library_->manifestPath();
}

void VorlixViewModel::holdManifestSaves() {
    // Hold and release pair up: the destructor calls releaseManifestSaves so that a save still
    // held then is not lost.
    library_->holdSaves();
}

void VorlixViewModel::releaseManifestSaves() {
    library_->releaseSaves();
}

void VorlixViewModel::waitForLibraryWrites() {
    library_->waitForWrites();
}

void VorlixViewModel::holdLibraryRestore() {
    library_->holdRestore();
}

void VorlixViewModel::releaseLibraryRestore() {
    library_->releaseRestore();
}

void VorlixViewModel::pickImportFiles() {
    library_->pickFiles();
}

void VorlixViewModel::removeImport(const QUuid& id) {
    library_->remove(id);
}

bool VorlixViewModel::checkYTDLPIsInstalled() const {
    return downloads_->isYtDlpInstalled();
}

void VorlixViewModel::downloadYouTubeAudio() {
    downloads_->download();
}

QString VorlixViewModel::getMacArchitecture() const {
    // The architecture comes from the downloads feature, not straight from the environment.
    return downloads_->architecture();
}

bool VorlixViewModel::isAppleSilicon() const {
    // True only when the reported architecture names 64-bit ARM.
    return isArm64Architecture(getMacArchitecture());
}

QString VorlixViewModel::installCommand() const {
    // The same fixed apt command is returned whatever the architecture.
    return QStringLiteral("sudo apt install yt-dlp ffmpeg");
}

void VorlixViewModel::autoInstallYTDLP() {
    downloads_->autoInstall();
}

std::optional<VorlImportedTrack> VorlixViewModel::selectedTrack() const {
    // No selection yields nullopt.
    if (!selectedImportId.get()) {
        return std::nullopt;
    }
    // Linear search by id. A selected id that is no longer in importedTracks, for example after a
    // removal, also yields nullopt; a match is returned as a copy.
    for (const VorlImportedTrack& track : importedTracks.get()) {
        if (track.id == *selectedImportId.get()) {
            return track;
        }
    }
    return std::nullopt;
}

} // namespace vorlix
