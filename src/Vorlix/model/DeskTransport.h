#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Published.h"

#include <functional>
#include <memory>

namespace vorlix {

class DeskAudio;

// The transport and the metronome: the bar clock that moves the playhead while the desk
// plays, and the click on every beat. Reads and writes the desk's transport values;
// the click plays on the desk's beat player. Main thread only.
class DeskTransport {
  public:
    static constexpr double minimumBpm = 60.0;
    static constexpr double maximumBpm = 190.0;
    static constexpr double tickIntervalSeconds = 1.0 / 30.0;

    // The values the transport reads and moves; the engine is made ready on the first play.
    struct Desk {
        std::function<void()> prepareAudioEngine;
        Published<bool>& isPlaying;
        Published<double>& bpm;
        Published<double>& playhead;
        const Published<double>& deckBBlend;
        const Published<bool>& importPlaying;
        const Published<double>& currentTrackDuration;
        Published<double>& currentTrackPosition;
    };

    DeskTransport(Desk desk, DeskAudio& audio, DeskClock& clock);
    ~DeskTransport();
    DeskTransport(const DeskTransport&) = delete;
    DeskTransport& operator=(const DeskTransport&) = delete;

    static double clampedTempo(double bpm);

    void togglePlay();
    // The pausing half of the toggle.
    void pause();
    // Stops the click and the bar clock, the playing state left as it is (the desk's end).
    void stopClocks();
    void setBpm(double value);
    // Puts the playhead at `position` and counts the bar from there.
    void jumpTo(double position);

  private:
    void startBeatClock();
    void fireBeatTick();
    void startTransportLink();
    void stopTransportLink();
    void tickTransport();

    Desk desk_;
    DeskAudio& audio_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> beatTimer_;
    std::unique_ptr<DeskTimer> transportTimer_;
    double transportStart_ = 0.0;
    double playheadAtStart_ = 0.0;
};

} // namespace vorlix
