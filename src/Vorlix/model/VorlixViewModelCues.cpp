// Hot cues, the reset of the whole desk and the orderly shutdown.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/model/ChassisSlapTrigger.h"
#include "Vorlix/model/ImportDeckPreview.h"
#include "Vorlix/model/KeyDispatch.h"
#include "Vorlix/model/StepSequencer.h"
#include "Vorlix/model/SystemAudioCapture.h"
#include "Vorlix/model/TrackPlayback.h"

#include "audio/nodes/PlayerNode.h"

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {
constexpr int cueCapacity = 8;
constexpr double jumpTolerance = 0.028;
constexpr double removeTolerance = 0.035;
} // namespace

void VorlixViewModel::addOrJumpCue(double position) {
    const double p = std::max(0.0, std::min(1.0, position));
    for (double cue : hotCues.get()) {
        if (std::fabs(cue - p) < jumpTolerance) {
            jumpToCue(cue);
            return;
        }
    }
    if (hotCues->size() < cueCapacity) {
        hotCues.mutate([&](QList<double>& cues) { cues.append(p); });
        hotCues.mutate([](QList<double>& cues) { std::sort(cues.begin(), cues.end()); });
    }
}

void VorlixViewModel::jumpToCue(double position) {
    const double clamped = std::max(0.0, std::min(1.0, position));
    transport_->jumpTo(clamped);
    if (importPlaying) {
        // The clamped position: a cue outside 0...1 must not seek outside the file.
        seekImport(clamped);
    }
}

void VorlixViewModel::removeCue(double position) {
    hotCues.mutate([&](QList<double>& cues) {
        cues.removeIf([&](double cue) { return std::fabs(cue - position) < removeTolerance; });
    });
}

void VorlixViewModel::clearCues() {
    hotCues.mutate([](QList<double>& cues) { cues.clear(); });
}

void VorlixViewModel::resetAll() {
    stopAllLayers();
    playhead = 0.0;
    currentTrackPosition = 0.0;
    hotCues = QList<double>();
    // Nothing may go on sounding: hits still queued on the pads, clicks of the
    // metronome, beeps of the sound check, a voice drop, replayed capture, and the
    // paused tracks, which would otherwise start again where they were.
    const DeskNodes& nodes = audio_->nodes();
    for (const auto& player : nodes.padPlayers) {
        player->stop();
    }
    for (const auto& player : {nodes.beatPlayer, nodes.testTonePlayer, nodes.voiceDropPlayer}) {
        player->stop();
    }
    for (const auto& player : playback_->players()) {
        player->stop();
    }
    if (isCapturingSystemAudio) {
        capture_->stop();
    }
    resetEffects();
}

void VorlixViewModel::shutdown() {
    slap_->stop();
    flashPresenter().dismissAll();
    mix_->cancelThrottledApply();
    meters_->stop();
    removeKeyboardMonitor();
    stopSequencer();
    transport_->stopClocks();
    playback_->stopClock();
    stopAllTracks();
    stopImport();
    importDeck_->release();
    // Also what the original teardown forgot: the capture's tap and the banner's timer.
    if (isCapturingSystemAudio) {
        capture_->stop();
    }
    keys_->stopBanner();
    audio_->stop();
}

} // namespace vorlix
