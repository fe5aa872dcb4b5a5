// Tempo, metronome and the bar clock.
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/nodes/PlayerNode.h"

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// Holds a tempo to 60–190 BPM, so the beat, bar and sequencer intervals below stay positive and
// finite whatever `bpm` holds; for example 200 becomes 190 and 40 becomes 60.
double clampedTempo(double bpm) {
    return std::max(60.0, std::min(190.0, bpm));
}

} // namespace

void VorlixViewModel::togglePlay() {
    prepareAudioEngineIfNeeded();
    isPlaying = !isPlaying;
    if (isPlaying) {
        // The playhead and media time at the start are the base that tickTransport measures every
        // later phase from.
        playheadAtStart_ = playhead;
        transportStart_ = environment_.clock->mediaTime();
        startBeatClock();
        fireBeatTick(); // the first click sounds at once
        startTransportLink();
    } else {
        beatTimer_.reset();
        stopTransportLink();
    }
}

// Stops tracks, import and sequencer, then pauses the transport without togglePlay, so calling it
// while already stopped never starts playback.
void VorlixViewModel::stopAllLayers() {
    stopAllTracks();
    stopImport();
    stopSequencer();
    // The pausing half of the transport toggle.
    isPlaying = false;
    beatTimer_.reset();
    stopTransportLink();
}

void VorlixViewModel::setBpm(double value) {
    // The same range as clampedTempo; the restarts that follow apply the new interval at once to
    // any running beat or sequencer timer.
    bpm = std::max(60.0, std::min(190.0, value));
    restartBeatClockIfPlaying();
    restartSequencerTimerIfRunning();
}

void VorlixViewModel::startBeatClock() {
    beatTimer_ = makeTimer();
    // One click per beat: at 120 BPM the timer repeats every 60 / 120 = 0.5 s.
    beatTimer_->start(intervalOfSeconds(60.0 / clampedTempo(bpm)), true, [this] { fireBeatTick(); });
}

void VorlixViewModel::restartBeatClockIfPlaying() {
    if (isPlaying) {
        startBeatClock();
    }
}

void VorlixViewModel::fireBeatTick() {
    if (!tickBuffer_) {
        return;
    }
    nodes_.beatPlayer->setVolume(static_cast<float>(deckBBlend.get()));
    if (!nodes_.beatPlayer->isPlaying()) {
        nodes_.beatPlayer->play();
    }
    nodes_.beatPlayer->scheduleBuffer(tickBuffer_);
}

void VorlixViewModel::startTransportLink() {
    // Dropping any earlier timer first keeps a single transport timer running.
    stopTransportLink();
    transportTimer_ = makeTimer();
    transportTimer_->start(intervalOfSeconds(transportIntervalSeconds), true, [this] { tickTransport(); });
}

void VorlixViewModel::stopTransportLink() {
    transportTimer_.reset();
}

void VorlixViewModel::tickTransport() {
    if (!isPlaying) {
        return;
    }
    // Computed from media time at every tick, never accumulated, so late ticks do not drift.
    const double elapsed = environment_.clock->mediaTime() - transportStart_;
    // A bar is four beats: at 120 BPM, 240 / 120 = 2 s. With a start playhead of 0.25 and 3 s
    // elapsed, the phase is 0.25 + 1.5 = 1.75, wrapped to 0.75.
    const double barLength = 240.0 / clampedTempo(bpm);
    double phase = std::fmod(playheadAtStart_ + elapsed / barLength, 1.0);
    // fmod keeps the sign of its input, so a negative start playhead would give a negative phase;
    // this lifts it back into 0–1.
    if (phase < 0.0) {
        phase += 1.0;
    }
    playhead = phase;
    if (importPlaying && currentTrackDuration > 0.0) {
        // The track position moves a fixed 1/30 s per tick, not by media time, and wraps to 0 once
        // past the duration.
        currentTrackPosition += 1.0 / 30.0;
        if (currentTrackPosition > currentTrackDuration) {
            currentTrackPosition = 0.0;
        }
    }
}

// --- sequencer ---

bool VorlixViewModel::sequencerCell(int row, int col) const {
    // Out-of-range cells read as off; the grid is row-major, index row × sequencerColumns + col.
    if (row < 0 || row >= sequencerRows || col < 0 || col >= sequencerColumns) {
        return false;
    }
    return sequencerGrid.get()[static_cast<std::size_t>(row * sequencerColumns + col)];
}

void VorlixViewModel::toggleSequencerCell(int row, int col) {
    if (row < 0 || row >= sequencerRows || col < 0 || col >= sequencerColumns) {
        return;
    }
    sequencerGrid.mutate([&](std::vector<bool>& grid) {
        const auto cell = static_cast<std::size_t>(row * sequencerColumns + col);
        grid[cell] = !grid[cell];
    });
    emit objectWillChange();
}

void VorlixViewModel::clearSequencer() {
    // Clearing replaces the whole grid with rows × columns off cells.
    sequencerGrid = std::vector<bool>(sequencerRows * sequencerColumns, false);
    emit objectWillChange();
}

void VorlixViewModel::toggleSequencer() {
    sequencerRunning = !sequencerRunning;
    if (sequencerRunning) {
        // Every start begins at the first column.
        sequencerStep = 0;
        startSequencerTimer();
    } else {
        stopSequencerTimer();
    }
}

void VorlixViewModel::stopSequencer() {
    sequencerRunning = false;
    stopSequencerTimer();
}

void VorlixViewModel::restartSequencerTimerIfRunning() {
    if (sequencerRunning) {
        startSequencerTimer();
    }
}

void VorlixViewModel::startSequencerTimer() {
    stopSequencerTimer();
    seqTimer_ = makeTimer();
    // Four steps per beat: at 120 BPM, 60 / 120 / 4 = 0.125 s per step.
    seqTimer_->start(intervalOfSeconds(60.0 / clampedTempo(bpm) / 4.0), true,
                     [this] { fireSequencerStep(); });
}

void VorlixViewModel::stopSequencerTimer() {
    seqTimer_.reset();
}

void VorlixViewModel::fireSequencerStep() {
    const int step = sequencerStep;
    for (int row = 0; row < sequencerRows; ++row) {
        // Each row switched on in the current column triggers its pad, and the step then wraps
        // modulo sequencerColumns.
        if (sequencerGrid.get()[static_cast<std::size_t>(row * sequencerColumns + step)]) {
            triggerPad(row, false);
        }
    }
    sequencerStep = (step + 1) % sequencerColumns;
}

} // namespace vorlix
