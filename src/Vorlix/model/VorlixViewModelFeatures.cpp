// The making of the model's features: each gets the narrow view of the desk it works on.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/model/ChassisSlapTrigger.h"
#include "Vorlix/model/ImportDeckPreview.h"
#include "Vorlix/model/SoundCheckTone.h"
#include "Vorlix/model/SystemAudioCapture.h"
#include "Vorlix/model/TrackLibrary.h"
#include "Vorlix/model/TrackPlayback.h"

#include <functional>
#include <utility>

namespace vorlix {

// Builds every feature object of the model, each from a Desk of references to the model's own
// properties and callbacks into its methods, plus the shared audio_ and deskClock; features that
// name the same property, such as bpm, masterVolume or importPlaying, see one another's changes
// through it.
void VorlixViewModel::makeFeatures(DeskClock& deskClock) {
    // One engine-preparing callback is shared by nearly every feature, so whichever of them sounds
    // first readies the engine through the model's own prepareAudioEngineIfNeeded.
    const auto prepareEngine = [this] { prepareAudioEngineIfNeeded(); };
    const auto applyMix = [this] { applyMixLevels(); };
    // Passes false for the overlay flag that hitPad below forwards as showPerformOverlay, so the
    // sequencer and the chassis slap trigger pads without the perform overlay or a key caption.
    const auto playPad = [this](int index) { triggerPad(index, false); };
    // Built once and handed to both TrackPlayback and ImportDeckPreview, so both report through
    // the model's playbackStatus.
    const TrackPlayback::StatusLine statusLine{playbackStatus};
    // The same voice settings go to the mix and to the voice drops, so the rack's voice bus and a
    // spoken drop work from one set of values.
    const VoiceCharacter voiceCharacter{voiceBusLevel,  voiceWarmDB,     voiceHornDB,
                                        voiceDryAirDB,  voiceBoldDrive,  voiceMorphPitchCents,
                                        voiceMorphRate, voiceSayVoiceTag};

    // The transport writes playhead and currentTrackPosition, which resetAll also zeroes, and
    // reads importPlaying, which the import deck sets.
    transport_ = std::make_unique<DeskTransport>(
        DeskTransport::Desk{prepareEngine, isPlaying, bpm, playhead, deckBBlend, importPlaying,
                            currentTrackDuration, currentTrackPosition},
        *audio_, deskClock);
    // The last callback lets the sequencer announce a change to the model's observers through
    // objectWillChange.
    sequencer_ = std::make_unique<StepSequencer>(StepSequencer::Desk{sequencerRunning, sequencerStep,
                                                                     sequencerGrid, bpm, playPad,
                                                                     [this] { emit objectWillChange(); }},
                                                 deskClock);
    pads_ = std::make_unique<DrumPads>(prepareEngine, *audio_, *environment_.flashPresenter);
    mix_ = std::make_unique<MixAndEffects>(
        MixAndEffects::Desk{
            .stereoPads = stereoPads,
            .stereoImport = stereoImport,
            .masterVolume = masterVolume,
            .padsBusLevel = padsBusLevel,
            .postFXGain = postFXGain,
            .importVolume = importVolume,
            .importRate = importRate,
            .reverbMix = reverbMix,
            .delayMix = delayMix,
            .delayTime = delayTime,
            .delayFeedback = delayFeedback,
            .filterCutoff = filterCutoff,
            .distortionMix = distortionMix,
            .pitchShift = pitchShift,
            .masterToneLiftDB = masterToneLiftDB,
            .lowShelfGain = lowShelfGain,
            .midPresenceDB = midPresenceDB,
            .highShelfGain = highShelfGain,
            .voice = voiceCharacter,
        },
        *audio_, deskClock);
    // The meters only fill the four meter properties; shutdown stops them before the engine stops.
    meters_ = std::make_unique<LevelMeters>(
        LevelMeters::Desk{meterPads, meterImport, meterMaster, meterVoice}, *audio_, deskClock);
    // Capture gets the pactl command and a device factory as services, and writes its state and
    // install alert back into the model.
    capture_ = std::make_unique<SystemAudioCapture>(
        SystemAudioCapture::Desk{
            .owner = *this,
            .watchChanges =
                [this](std::function<void()> changed) {
                    // Returns the Qt connection, so the caller can keep it and later disconnect
                    // from captureChanged.
                    return connect(this, &VorlixViewModel::captureChanged, this, std::move(changed));
                },
            .prepareAudioEngine = prepareEngine,
            .isCapturingSystemAudio = isCapturingSystemAudio,
            .systemAudioVolume = systemAudioVolume,
            .showBlackHoleInstallAlert = showBlackHoleInstallAlert,
            .blackHoleInstallStatus = blackHoleInstallStatus,
        },
        *audio_, deskClock,
        SystemAudioCapture::Services{environment_.pactlCommand, environment_.makeSourceCaptureDevice});
    // Voice drops call applyMix, the same callback the import deck and keyboard use, so a drop
    // sounds with the current mix levels.
    voice_ = std::make_unique<VoiceDrops>(
        VoiceDrops::Desk{
            .owner = *this,
            .voicePhrase = voicePhrase,
            .character = voiceCharacter,
            .applyMix = applyMix,
        },
        *audio_, environment_.speechCommand);
    // Every keyboard action is routed back into the model's own methods, so a shortcut takes the
    // same path as the matching control on screen.
    keys_ = std::make_unique<KeyDispatch>(
        KeyDispatch::Desk{
            .owner = *this,
            .keyboardShortcutsEnabled = keyboardShortcutsEnabled,
            .youtubeFocusTick = youtubeFocusTick,
            .keyboardTrainerRequested = keyboardTrainerRequested,
            .tuningPulseTarget = tuningPulseTarget,
            .tuningPulseDirection = tuningPulseDirection,
            .tuningPulseGeneration = tuningPulseGeneration,
            .waveformKeyboardFXOn = waveformKeyboardFXOn,
            .waveformKeyboardFXTitle = waveformKeyboardFXTitle,
            .waveformKeyboardFXSubtitle = waveformKeyboardFXSubtitle,
            .waveformKeyboardFXMeter = waveformKeyboardFXMeter,
            .isPlaying = isPlaying,
            .bpm = bpm,
            .masterVolume = masterVolume,
            .importVolume = importVolume,
            .postFXGain = postFXGain,
            .hitPad =
                [this](int index, bool showPerformOverlay, const QString& keyCaption) {
                    // Unlike playPad, this forwards both the overlay flag and the key caption
                    // given by the shortcut.
                    triggerPad(index, showPerformOverlay, keyCaption);
                },
            .toggleTransport = [this] { togglePlay(); },
            .setTempo = [this](double value) { setBpm(value); },
            .stopLayers = [this] { stopAllLayers(); },
            .openFilePicker = [this] { pickImportFiles(); },
            .playTestTone = [this] { playSoundCheckTone(); },
            .resetRack = [this] { resetEffects(); },
            .applyBoldMix = [this] { applyBoldCommandMixPreset(); },
            .applyMix = applyMix,
        },
        KeyDispatch::Services{environment_.keyboardHost, environment_.discoLights},
        *environment_.flashPresenter, deskClock);
    // The test tone needs only the engine and master volume.
    tone_ = std::make_unique<SoundCheckTone>(SoundCheckTone::Desk{prepareEngine, masterVolume}, *audio_);
    // The slap detector's clock callbacks capture the environment's clock itself rather than this,
    // so they read media time and make timers straight from it.
    slap_ = std::make_unique<ChassisSlapTrigger>(
        ChassisSlapTrigger::Desk{*this, chassisSlapEnabled, chassisSlapStatus, prepareEngine, playPad},
        *environment_.flashPresenter,
        VorlixChassisSlapDetector::Services{environment_.requestMicrophonePermission,
                                            environment_.makeCaptureDevice,
                                            [clock = environment_.clock] { return clock->mediaTime(); },
                                            [clock = environment_.clock] { return clock->makeTimer(); }});
    // Playback gets the track lists, the per-track volumes, positions and durations, and the
    // shared status line.
    playback_ = std::make_unique<TrackPlayback>(
        TrackPlayback::Desk{*this, prepareEngine, importedTracks, playingTrackIds, pausedTrackIds,
                            trackVolumes, trackPositions, trackDurations, statusLine},
        *audio_, deskClock);
    // The import deck reads the selection through selectedTrack each time it asks, not a copy
    // taken here.
    importDeck_ = std::make_unique<ImportDeckPreview>(
        ImportDeckPreview::Desk{*this, prepareEngine, applyMix, [this] { return selectedTrack(); },
                                importPlaying, currentTrackPosition, currentTrackDuration, statusLine},
        *audio_);
    // The library's two services reach playback_ and importDeck_ only when called, so both must
    // already be set, as they are above.
    library_ = std::make_unique<TrackLibrary>(
        TrackLibrary::Desk{*this, importedTracks, selectedImportId}, deskClock,
        TrackLibrary::Services{environment_.documentsFolder, environment_.pickAudioFiles,
                               [this](const QUuid& id) { playback_->forget(id); },
                               [this] {
                                   // The same stop then release order as in removeImport and
                                   // shutdown: the preview stops before the deck lets go of its
                                   // file.
                                   stopImport();
                                   importDeck_->release();
                               }});
    // Takes *library_, so it must come after library_ has been made.
    downloads_ = std::make_unique<YouTubeDownloads>(
        YouTubeDownloads::Desk{
            .owner = *this,
            .youtubeURL = youtubeURL,
            .isDownloading = isDownloading,
            .downloadProgress = downloadProgress,
            .downloadStatus = downloadStatus,
            .showYTDLPInstallAlert = showYTDLPInstallAlert,
            .isInstallingYTDLP = isInstallingYTDLP,
            .ytDlpInstallFailure = ytDlpInstallFailure,
        },
        *library_, deskClock,
        YouTubeDownloads::Services{environment_.ytDlpSearchPaths, environment_.cpuArchitecture,
                                   environment_.configureYtDlpInstaller});
}

} // namespace vorlix
