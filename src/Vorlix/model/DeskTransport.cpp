// Tempo, metronome and the bar clock.
#include "Vorlix/model/DeskTransport.h"

#include "Vorlix/model/DeskAudio.h"

#include "audio/nodes/PlayerNode.h"

#include <algorithm>
#include <cmath>

namespace vorlix {

// The bar is counted from construction until the first play or jump resets the start.
DeskTransport::DeskTransport(Desk desk, DeskAudio& audio, DeskClock& clock)
    : desk_(std::move(desk)), audio_(audio), clock_(clock), transportStart_(clock.mediaTime()) {}

DeskTransport::~DeskTransport() = default;

// Holds the tempo in [60, 190]: 200 gives 190 and 40 gives 60. A NaN fails the comparison inside
// min and comes out as 190.
double DeskTransport::clampedTempo(double bpm) {
    return std::max(minimumBpm, std::min(maximumBpm, bpm));
}

void DeskTransport::togglePlay() {
    // Runs on both halves of the toggle, pausing included.
    desk_.prepareAudioEngine();
    desk_.isPlaying = !desk_.isPlaying;
    if (desk_.isPlaying) {
        // The start point is taken before the timers begin, so the first tickTransport measures
        // elapsed time from this press.
        playheadAtStart_ = desk_.playhead;
        transportStart_ = clock_.mediaTime();
        startBeatClock();
        fireBeatTick(); // the first click sounds at once
        startTransportLink();
    } else {
        // Only the clocks stop; the playhead keeps its last phase for the next play.
        stopClocks();
    }
}

void DeskTransport::pause() {
    desk_.isPlaying = false;
    stopClocks();
}

void DeskTransport::stopClocks() {
    beatTimer_.reset();
    stopTransportLink();
}

void DeskTransport::setBpm(double value) {
    desk_.bpm = clampedTempo(value);
    if (desk_.isPlaying) {
        // The old beat timer is replaced, so the next click falls one new beat after now rather
        // than on the old grid.
        startBeatClock();
    }
}

void DeskTransport::jumpTo(double position) {
    desk_.playhead = position;
    playheadAtStart_ = position;
    transportStart_ = clock_.mediaTime();
}

void DeskTransport::startBeatClock() {
    beatTimer_ = clock_.makeTimer();
    // One click per beat: at 120 BPM the interval is 60 / 120 = 0.5 s.
    beatTimer_->start(intervalOfSeconds(60.0 / clampedTempo(desk_.bpm)), true, [this] { fireBeatTick(); });
}

void DeskTransport::fireBeatTick() {
    const auto& tick = audio_.tickBuffer();
    // With no tick buffer loaded the beat passes silently.
    if (!tick) {
        return;
    }
    const auto& player = audio_.nodes().beatPlayer;
    // The click level follows the deck B blend, which is read again at every click.
    player->setVolume(static_cast<float>(desk_.deckBBlend.get()));
    if (!player->isPlaying()) {
        player->play();
    }
    player->scheduleBuffer(tick);
}

void DeskTransport::startTransportLink() {
    // Drops any running transport timer first, so only one ever drives the playhead.
    stopTransportLink();
    transportTimer_ = clock_.makeTimer();
    transportTimer_->start(intervalOfSeconds(tickIntervalSeconds), true, [this] { tickTransport(); });
}

void DeskTransport::stopTransportLink() {
    transportTimer_.reset();
}

void DeskTransport::tickTransport() {
    if (!desk_.isPlaying) {
        return;
    }
    // Computed from media time at every tick, never accumulated, so late ticks do not drift.
    const double elapsed = clock_.mediaTime() - transportStart_;
    // Four beats to a bar, and the playhead is the fraction of the bar played. At 120 BPM a bar is
    // 2 s, so a start of 0.25 plus 1.5 s elapsed gives 0.25 + 0.75, which wraps to 0.0.
    const double barLength = 240.0 / clampedTempo(desk_.bpm);
    double phase = std::fmod(playheadAtStart_ + elapsed / barLength, 1.0);
    // fmod keeps the sign of its first operand, so a negative start position is folded back into
    // [0, 1).
    if (phase < 0.0) {
        phase += 1.0;
    }
    desk_.playhead = phase;
    if (desk_.importPlaying && desk_.currentTrackDuration > 0.0) {
        // The track position moves a fixed 1/30 s per tick, not by media time, and goes back to 0
        // once it passes the duration.
        desk_.currentTrackPosition += 1.0 / 30.0;
        if (desk_.currentTrackPosition > desk_.currentTrackDuration) {
            desk_.currentTrackPosition = 0.0;
        }
    }
}

} // namespace vorlix
