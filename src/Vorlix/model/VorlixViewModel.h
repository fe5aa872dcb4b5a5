#pragma once

#include "Vorlix/library/VorlImportedTrack.h"
#include "Vorlix/model/DeskAudio.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/DeskNodes.h"
#include "Vorlix/model/DeskTransport.h"
#include "Vorlix/model/DrumPads.h"
#include "Vorlix/model/KeyDispatch.h"
#include "Vorlix/model/KeyboardEvent.h"
#include "Vorlix/model/LevelMeters.h"
#include "Vorlix/model/MixAndEffects.h"
#include "Vorlix/model/Published.h"
#include "Vorlix/model/StepSequencer.h"
#include "Vorlix/model/VoiceDrops.h"
#include "Vorlix/model/VorlVoiceProfile.h"
#include "Vorlix/model/VorlixDiscoLights.h"
#include "Vorlix/model/VorlixFlashPresenter.h"
#include "Vorlix/model/VorlixKeyboardHost.h"
#include "Vorlix/model/YouTubeDownloads.h"

#include "audio/devices/AudioDevice.h"
#include "audio/devices/CaptureDevice.h"
#include "audio/graph/AudioBuffer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix::audio {
class AudioEngine;
class AudioFile;
class PlayerNode;
} // namespace vorlix::audio

namespace vorlix {

class ChassisSlapTrigger;
class ImportDeckPreview;
class SoundCheckTone;
class SystemAudioCapture;
class TrackLibrary;
class TrackPlayback;
class YtDlpInstaller;

// The one model object of the desk, the screens' single door: the published state
// of every feature and every action the screens and the keyboard call. Each
// feature's own state and logic live in a small object the model makes at its
// construction and owns; it reaches the engine through DeskAudio, time through
// the clock and the machine through the environment's seams it is given, and the
// published values and other features only through the narrow view of the desk
// (its Desk) that the model hands it. Main thread only.
//
// Published members announce every change through objectWillChange() (then store,
// then run their change hook); each also emits the finer signal of its group after
// the store, so views can listen to just what they draw. A store of an equal number,
// enum or text announces nothing; its hook still runs.
class VorlixViewModel final : public QObject {
    Q_OBJECT

  public:
    // What the model takes from the machine; tests replace any of it. An empty
    // function means the system's own.
    struct Environment {
        std::function<std::unique_ptr<audio::AudioDevice>()> makeOutputDevice;
        std::function<std::unique_ptr<audio::CaptureDevice>()> makeCaptureDevice;
        std::shared_ptr<DeskClock> clock;
        // The user's Documents folder; the downloads folder lives inside it.
        QString documentsFolder;
        // Where yt-dlp is looked for, in order.
        QStringList ytDlpSearchPaths;
        // The processor's architecture as Qt names it; empty means this machine's.
        QString cpuArchitecture;
        // Adjusts each yt-dlp installer before it starts (tests point it at their own server).
        std::function<void(YtDlpInstaller&)> configureYtDlpInstaller;
        // Asks the user for audio files without blocking; `picked` gets the chosen paths
        // (none when cancelled). `context` bounds the request's life. The app fills it
        // with its open panel; without one, nothing is picked.
        std::function<void(QObject* context, std::function<void(QStringList picked)>)> pickAudioFiles;
        // Shows the flashes that confirm actions; the app fills it with the overlay
        // presenter. Not owned: it must outlive the model. Without one, nothing shows.
        VorlixFlashPresenter* flashPresenter = nullptr;
        // Key monitors and the typing gate of the keyboard shortcuts; the app fills it
        // with the application's own. Not owned. Without one, no key reaches the model.
        VorlixKeyboardHost* keyboardHost = nullptr;
        // The disco lights the shortcuts drive; the app fills it with the disco window
        // manager. Not owned. Without one, the lights stay off.
        VorlixDiscoLights* discoLights = nullptr;
        // Asks for the microphone; `answer` may run on any thread, once.
        std::function<void(std::function<void(bool granted)> answer)> requestMicrophonePermission;
        // The text-to-speech program of the voice drops.
        QString speechCommand;
        // Opens a capture device on a named source of the sound server (a sink's monitor).
        std::function<std::unique_ptr<audio::CaptureDevice>(const QString& sourceName)>
            makeSourceCaptureDevice;
        // The sound server's command-line client, for listing sinks and sources.
        QString pactlCommand;
        // Hands a file or address to the desktop (xdg-open); the app fills it.
        std::function<bool(const QString& target)> openWithDesktop;

        // The sound server, the system clock and the user's Documents folder; what
        // needs a screen (flashes, the open panel, the desktop) is left to the app.
        static Environment system();
    };

    using TuningPulseTarget = vorlix::TuningPulseTarget;
    using ShortcutEntry = vorlix::ShortcutEntry;
    using ShortcutTrainerRow = vorlix::ShortcutTrainerRow;

    static constexpr int padCount = DrumPads::count;
    static constexpr int sequencerRows = StepSequencer::rows;
    static constexpr int sequencerColumns = StepSequencer::columns;
    static constexpr double mixThrottleSeconds = MixAndEffects::throttleSeconds;
    static constexpr double meterIntervalSeconds = LevelMeters::intervalSeconds;
    static constexpr double underrunLogIntervalSeconds = DeskAudio::underrunLogIntervalSeconds;
    static constexpr double transportIntervalSeconds = DeskTransport::tickIntervalSeconds;
    static constexpr double progressFrameSeconds = YouTubeDownloads::progressFrameSeconds;
    // A pad keeps at most the hit that plays and one waiting behind it, so a
    // pattern faster than its sound can never fall ever further behind; a newer
    // hit takes the waiting one's place, so every flash has its sound.
    static constexpr int padQueueLimit = 2;
    // The most make-up gain the effects return applies; the keyboard stops there too.
    static constexpr double postFXGainCeiling = MixAndEffects::postFXGainCeiling;
    static constexpr double fineAdjustArmSeconds = KeyDispatch::fineAdjustArmSeconds;
    static constexpr double keyboardFXBannerSeconds = KeyDispatch::keyboardFXBannerSeconds;

    explicit VorlixViewModel(Environment environment = Environment::system(), QObject* parent = nullptr);
    ~VorlixViewModel() override;

    static const QStringList& padLabels();
    static const QStringList& voicePresets();

    // --- transport (declaration order of the published members follows the model's index) ---
    Published<bool> isPlaying{false, willChange(), changed(&VorlixViewModel::transportChanged)};
    Published<double> bpm{110.0, willChange(), changed(&VorlixViewModel::transportChanged)};
    Published<double> playhead{0.0, willChange(), changed(&VorlixViewModel::playheadChanged)};
    Published<QList<double>> hotCues{{}, willChange(), changed(&VorlixViewModel::cuesChanged)};
    Published<double> deckBBlend{0.65, willChange(), changed(&VorlixViewModel::transportChanged)};

    // --- voice drops ---
    Published<QString> voicePhrase{voicePresets().front(), willChange(),
                                   changed(&VorlixViewModel::voiceChanged)};
    Published<VorlVoiceProfile> voiceProfile{VorlVoiceProfile::commandPost, willChange(),
                                             changed(&VorlixViewModel::voiceChanged)};

    // --- mix ---
    Published<double> stereoPads{0.5, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};
    Published<double> stereoImport{0.5, willChange(), changed(&VorlixViewModel::mixChanged),
                                   throttledApply()};
    Published<double> masterVolume{0.9, willChange(), changed(&VorlixViewModel::mixChanged),
                                   throttledApply()};
    Published<double> padsBusLevel{1.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                   throttledApply()};
    Published<double> postFXGain{1.0, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};

    // --- meters ---
    Published<double> meterPads{0.0, willChange(), changed(&VorlixViewModel::metersChanged)};
    Published<double> meterImport{0.0, willChange(), changed(&VorlixViewModel::metersChanged)};
    Published<double> meterMaster{0.0, willChange(), changed(&VorlixViewModel::metersChanged)};
    Published<double> meterVoice{0.0, willChange(), changed(&VorlixViewModel::metersChanged)};

    // --- voice bus ---
    Published<bool> voiceRouteThroughDesk{true, willChange(), changed(&VorlixViewModel::voiceChanged)};
    Published<double> voiceBusLevel{1.05, willChange(), changed(&VorlixViewModel::voiceChanged),
                                    throttledApply()};
    Published<double> voiceWarmDB{2.5, willChange(), changed(&VorlixViewModel::voiceChanged),
                                  throttledApply()};
    Published<double> voiceHornDB{2.0, willChange(), changed(&VorlixViewModel::voiceChanged),
                                  throttledApply()};
    Published<double> voiceDryAirDB{-1.0, willChange(), changed(&VorlixViewModel::voiceChanged),
                                    throttledApply()};
    Published<double> voiceBoldDrive{0.28, willChange(), changed(&VorlixViewModel::voiceChanged),
                                     throttledApply()};
    Published<double> voiceMorphPitchCents{0.0, willChange(), changed(&VorlixViewModel::voiceChanged),
                                           throttledApply()};
    Published<double> voiceMorphRate{1.0, willChange(), changed(&VorlixViewModel::voiceChanged),
                                     throttledApply()};
    Published<QString> voiceSayVoiceTag{QStringLiteral("auto"), willChange(),
                                        changed(&VorlixViewModel::voiceChanged)};

    // --- keyboard (behaviour comes with the keyboard control) ---
    Published<bool> keyboardShortcutsEnabled{true, willChange(), changed(&VorlixViewModel::keyboardChanged)};
    Published<qint64> youtubeFocusTick{0, willChange(), changed(&VorlixViewModel::keyboardChanged)};
    Published<bool> keyboardTrainerRequested{false, willChange(), changed(&VorlixViewModel::keyboardChanged)};
    Published<std::optional<TuningPulseTarget>> tuningPulseTarget{std::nullopt, willChange(),
                                                                  changed(&VorlixViewModel::keyboardChanged)};
    Published<qint64> tuningPulseDirection{0, willChange(), changed(&VorlixViewModel::keyboardChanged)};
    Published<quint64> tuningPulseGeneration{0u, willChange(), changed(&VorlixViewModel::keyboardChanged)};
    Published<bool> waveformKeyboardFXOn{false, willChange(), changed(&VorlixViewModel::keyboardChanged)};
    Published<QString> waveformKeyboardFXTitle{QString(), willChange(),
                                               changed(&VorlixViewModel::keyboardChanged)};
    Published<QString> waveformKeyboardFXSubtitle{QString(), willChange(),
                                                  changed(&VorlixViewModel::keyboardChanged)};
    Published<double> waveformKeyboardFXMeter{0.5, willChange(),
                                              changed(&VorlixViewModel::bannerLevelChanged)};

    // --- library ---
    Published<QList<VorlImportedTrack>> importedTracks{
        {}, willChange(), changed(&VorlixViewModel::libraryChanged)};
    Published<std::optional<QUuid>> selectedImportId{std::nullopt, willChange(),
                                                     changed(&VorlixViewModel::libraryChanged)};
    Published<double> importVolume{0.85, willChange(), changed(&VorlixViewModel::mixChanged),
                                   throttledApply()};
    Published<double> importRate{1.0, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};
    Published<bool> importPlaying{false, willChange(), changed(&VorlixViewModel::playbackChanged)};
    Published<double> currentTrackPosition{0.0, willChange(),
                                           changed(&VorlixViewModel::trackPositionsChanged)};
    Published<double> currentTrackDuration{0.0, willChange(), changed(&VorlixViewModel::playbackChanged)};
    Published<QSet<QUuid>> playingTrackIds{{}, willChange(), changed(&VorlixViewModel::playbackChanged)};
    Published<QSet<QUuid>> pausedTrackIds{{}, willChange(), changed(&VorlixViewModel::playbackChanged)};
    Published<QHash<QUuid, double>> trackVolumes{
        {}, willChange(), changed(&VorlixViewModel::playbackChanged)};
    Published<QHash<QUuid, double>> trackPositions{
        {}, willChange(), changed(&VorlixViewModel::trackPositionsChanged)};
    Published<QHash<QUuid, double>> trackDurations{
        {}, willChange(), changed(&VorlixViewModel::playbackChanged)};
    // Why a track or the preview last stopped or failed to start ("❌ " and the cause), kept until
    // the next failure; written by playback alone.
    Published<QString> playbackStatus{QString(), willChange(), changed(&VorlixViewModel::playbackChanged)};

    // --- effects rack ---
    Published<double> reverbMix{0.0, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};
    Published<double> delayMix{0.0, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};
    Published<double> delayTime{0.3, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};
    Published<double> delayFeedback{0.4, willChange(), changed(&VorlixViewModel::mixChanged),
                                    throttledApply()};
    Published<double> filterCutoff{1.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                   throttledApply()};
    Published<double> distortionMix{0.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                    throttledApply()};
    Published<double> pitchShift{0.0, willChange(), changed(&VorlixViewModel::mixChanged), throttledApply()};
    Published<double> masterToneLiftDB{0.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                       throttledApply()};
    Published<double> lowShelfGain{0.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                   throttledApply()};
    Published<double> midPresenceDB{0.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                    throttledApply()};
    Published<double> highShelfGain{0.0, willChange(), changed(&VorlixViewModel::mixChanged),
                                    throttledApply()};

    // --- system-audio capture ---
    Published<bool> isCapturingSystemAudio{false, willChange(), changed(&VorlixViewModel::captureChanged)};
    Published<double> systemAudioVolume{0.8, willChange(), changed(&VorlixViewModel::captureChanged)};
    Published<bool> showBlackHoleInstallAlert{false, willChange(), changed(&VorlixViewModel::captureChanged)};
    Published<QString> blackHoleInstallStatus{QString(), willChange(),
                                              changed(&VorlixViewModel::captureChanged)};

    // --- sequencer ---
    Published<bool> sequencerRunning{false, willChange(), changed(&VorlixViewModel::sequencerChanged)};
    Published<int> sequencerStep{0, willChange(), changed(&VorlixViewModel::sequencerChanged)};
    Published<std::vector<bool>> sequencerGrid{std::vector<bool>(sequencerRows * sequencerColumns, false),
                                               willChange(), changed(&VorlixViewModel::sequencerChanged)};

    // --- chassis-slap trigger ---
    Published<bool> chassisSlapEnabled{false, willChange(), changed(&VorlixViewModel::slapChanged)};
    Published<QString> chassisSlapStatus{QString(), willChange(), changed(&VorlixViewModel::slapChanged)};

    // --- downloads ---
    Published<QString> youtubeURL{QString(), willChange(), changed(&VorlixViewModel::downloadChanged)};
    Published<bool> isDownloading{false, willChange(), changed(&VorlixViewModel::downloadChanged)};
    Published<double> downloadProgress{0.0, willChange(), changed(&VorlixViewModel::downloadChanged)};
    Published<QString> downloadStatus{QString(), willChange(), changed(&VorlixViewModel::downloadChanged)};
    Published<QList<VorlImportedTrack>> downloadedTracks{
        {}, willChange(), changed(&VorlixViewModel::downloadChanged)};
    Published<bool> showYTDLPInstallAlert{false, willChange(), changed(&VorlixViewModel::downloadChanged)};
    Published<bool> isInstallingYTDLP{false, willChange(), changed(&VorlixViewModel::downloadChanged)};
    // Why the last automatic installation failed, in the installer's words; empty while one
    // runs and after one went through.
    Published<QString> ytDlpInstallFailure{QString(), willChange(),
                                           changed(&VorlixViewModel::downloadChanged)};

    // --- audio graph ---
    // Builds, connects and starts the graph on the first call, then applies the mix.
    void prepareAudioEngineIfNeeded();
    bool isAudioGraphBuilt() const { return audio_->isBuilt(); }
    // How the engine is doing, as the deck's footer tells it. audioEngineChanged() says
    // when it changes: the output's health is looked at once a second with the meters.
    using AudioEngineState = DeskAudio::State;
    AudioEngineState audioEngineState() const { return audio_->state(); }
    // Whether the graph plays out (the state is running).
    bool isAudioEngineRunning() const { return audioEngineState() == AudioEngineState::running; }
    const QString& audioEngineError() const { return audio_->startError(); }
    // How the output is doing: running, underruns, buffering and latency, and why it
    // stopped if it did. Underruns are logged as one line at most every
    // underrunLogIntervalSeconds while the meters run and the output plays.
    audio::DeviceHealth outputHealth() const { return audio_->outputHealth(); }
    // The engine and its nodes, for the tests and benchmarks that look inside.
    const DeskNodes& audioNodes() const { return audio_->nodes(); }

    // The model's sense of time, for views that time what they show in step with it.
    DeskClock& clock() const { return *environment_.clock; }

    // --- pads ---
    void triggerPad(int index, bool showPerformOverlay = true, const QString& keyCaption = QString());

    // --- mix ---
    void requestThrottledApplyMixLevels();
    void applyMixLevels();
    void resetEffects();
    void applyBoldCommandMixPreset();

    // --- transport ---
    void togglePlay();
    void setBpm(double value);

    // --- sequencer ---
    bool sequencerCell(int row, int col) const;
    void toggleSequencerCell(int row, int col);
    void clearSequencer();
    void toggleSequencer();
    void stopSequencer();

    // --- meters ---
    static float peakMagnitude(const audio::AudioBuffer& buffer);

    // --- sound-check tone ---
    void playSoundCheckTone();

    // --- chassis-slap trigger ---
    void setChassisSlapEnabled(bool on);

    // --- hot cues, reset and shutdown ---
    void addOrJumpCue(double position);
    void jumpToCue(double position);
    void removeCue(double position);
    void clearCues();
    void resetAll();
    void shutdown();
    // Stops the library tracks, the import deck, the sequencer and the transport.
    void stopAllLayers();

    // --- voice drops ---
    using VoiceError = VoiceDrops::Error;
    using VoiceLoadResult = VoiceDrops::LoadResult;
    void speakCustomDrop();
    void speakPreset(int index);
    void applyMilitaryVoiceCharacterPreset();
    void applyMorphSmurfVoiceCharacterPreset();
    void resetVoiceCharacterMorph();
    void applySaharaVoiceTonePreset();
    static bool containsArabicScript(const QString& text);
    static QString pickSayVoiceIdentifier(const QString& text, const QString& tag);
    // Renders speech into a WAV file at `outputPath` off the main thread; `done` runs
    // on the main thread with whether the file was made.
    void runSayExport(const QString& text, const QString& outputPath, int wordsPerMinute,
                      const QString& voiceIdentifier, std::function<void(bool)> done);
    static VoiceLoadResult voiceBufferMatchingEngine(const audio::AudioFile& file);
    void scheduleVoiceBuffer(std::shared_ptr<const audio::AudioBuffer> buffer, const QString& tempFilePath);

    // --- waveform summaries ---
    // Analyses the track's file off the main thread; `done` runs on the main thread.
    void analyzeWaveform(const VorlImportedTrack& track,
                         std::function<void(std::optional<QList<float>>)> done);

    // --- library ---
    std::optional<VorlImportedTrack> selectedTrack() const;
    QString downloadsDirectory() const;
    QString downloadsManifestPath() const;
    // While held, a save of the manifest waits for releaseManifestSaves(), which makes the
    // latest one asked for. The deck holds them from its making until its first frame is
    // up, so that frame never waits on the disk.
    void holdManifestSaves();
    void releaseManifestSaves();
    // The manifest's saves and the deletions of removed downloads are done off the main thread:
    // this returns once everything asked for so far is done.
    void waitForLibraryWrites();
    // While held, the start-up restore of the library waits for releaseLibraryRestore(), which
    // has it run at the next turn of the event loop. The deck holds it until it has appeared,
    // so that restoring a large library never lengthens the turns that bring the desk up.
    void holdLibraryRestore();
    void releaseLibraryRestore();
    // Makes the flash windows ready, so the first flash costs what a later one does. The
    // deck asks once its first frame is up.
    void prepareFlashes();
    void pickImportFiles();
    void removeImport(const QUuid& id);

    // --- multi-track playback ---
    void toggleTrackPlayback(const QUuid& id);
    void playTrack(const QUuid& id, std::optional<double> fromPosition = std::nullopt);
    void pauseTrack(const QUuid& id);
    void resumeTrack(const QUuid& id);
    void seekTrack(const QUuid& id, double position);
    void setTrackVolume(const QUuid& id, double volume);
    void stopTrack(const QUuid& id);
    void stopAllTracks();
    // The player of a track that has been played, for tests and benchmarks.
    std::shared_ptr<audio::PlayerNode> trackPlayer(const QUuid& id) const;

    // --- YouTube downloads and yt-dlp ---
    bool checkYTDLPIsInstalled() const;
    void downloadYouTubeAudio();
    // The processor's architecture ("x86_64", "arm64", ...); isAppleSilicon() is true on 64-bit ARM.
    QString getMacArchitecture() const;
    bool isAppleSilicon() const;
    QString installCommand() const;
    void autoInstallYTDLP();

    // --- import deck preview ---
    void toggleImportPlay();
    void playImport();
    void prepareImportPlayback(std::shared_ptr<const audio::AudioFile> file);
    void seekImport(double fraction);
    void stopImport();

    // --- system-audio capture ---
    void toggleSystemAudioCapture();
    void scanForInputDevices();
    void installBlackHole();

    // --- keyboard ---
    // Removes both shortcut monitors, then installs them again while shortcuts are on.
    void installKeyboardMonitorIfNeeded();
    void removeKeyboardMonitor();
    // The digit and the letter key of each pad, in pad order.
    static const QStringList& padKeyDigits();
    static const QStringList& padKeyLetters();
    // What the trainer shows: every monitored key, and the shortcut map.
    static const QList<ShortcutEntry>& allShortcuts();
    static const QList<ShortcutTrainerRow>& shortcutTrainerRows();
    // A level of 0...1 as the tuning banner and the flashes show it: whole per cent,
    // rounded as printf's "%.0f%%" rounds ("82%" for 0.825). The panels' readouts truncate.
    static QString levelPercentText(double level);
    // The rack's make-up gain as the tuning banner and its flash show it: "%.2f×" ("1.00×").
    static QString makeupGainText(double gain);

  signals:
    // Sent before every change of a published member (the member does not say which).
    void objectWillChange();
    // Values a person changes announce by feature; values that move on a clock (the
    // playhead, the track positions, the meters, the banner's level) on signals of
    // their own, so a view that shows none of them never hears them.
    void transportChanged();
    void playheadChanged();
    void trackPositionsChanged();
    void bannerLevelChanged();
    void cuesChanged();
    void voiceChanged();
    void mixChanged();
    void metersChanged();
    void keyboardChanged();
    void libraryChanged();
    void playbackChanged();
    void captureChanged();
    void sequencerChanged();
    void slapChanged();
    void downloadChanged();
    // audioEngineState() changed.
    void audioEngineChanged();

  private:
    using Callback = std::function<void()>;
    Callback willChange() {
        return [this] { emit objectWillChange(); };
    }
    Callback changed(void (VorlixViewModel::*signal)()) {
        return [this, signal] { emit(this->*signal)(); };
    }
    Callback throttledApply() {
        return [this] { requestThrottledApplyMixLevels(); };
    }

    VorlixFlashPresenter& flashPresenter() { return *environment_.flashPresenter; }
    // Makes every feature after the engine, each handed its own view of the desk.
    void makeFeatures(DeskClock& deskClock);

    Environment environment_;

    // --- the features, made at construction (the engine first: every other one plays on it) ---
    std::unique_ptr<DeskAudio> audio_;
    std::unique_ptr<DeskTransport> transport_;
    std::unique_ptr<StepSequencer> sequencer_;
    std::unique_ptr<DrumPads> pads_;
    std::unique_ptr<MixAndEffects> mix_;
    std::unique_ptr<LevelMeters> meters_;
    std::unique_ptr<SystemAudioCapture> capture_;
    std::unique_ptr<VoiceDrops> voice_;
    std::unique_ptr<KeyDispatch> keys_;
    std::unique_ptr<SoundCheckTone> tone_;
    std::unique_ptr<ChassisSlapTrigger> slap_;
    std::unique_ptr<TrackPlayback> playback_;
    std::unique_ptr<ImportDeckPreview> importDeck_;
    std::unique_ptr<TrackLibrary> library_;
    std::unique_ptr<YouTubeDownloads> downloads_;
};

} // namespace vorlix
