#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Published.h"

#include <functional>
#include <memory>
#include <vector>

namespace vorlix {

// The 8 × 16 step sequencer: its grid edits and the step clock that fires the pads of each
// column in turn, four steps to the beat. Reads and writes the desk's sequencer values and
// plays through the pads it is given. Main thread only.
class StepSequencer {
  public:
    static constexpr int rows = 8;
    static constexpr int columns = 16;

    struct Desk {
        Published<bool>& sequencerRunning;
        Published<int>& sequencerStep;
        Published<std::vector<bool>>& sequencerGrid;
        const Published<double>& bpm;
        // Plays a pad's sound without a flash.
        std::function<void(int index)> playPad;
        // Announces a change the grid's own store does not (a whole-grid edit).
        std::function<void()> announceChange;
    };

    StepSequencer(Desk desk, DeskClock& clock);
    ~StepSequencer();
    StepSequencer(const StepSequencer&) = delete;
    StepSequencer& operator=(const StepSequencer&) = delete;

    bool cell(int row, int col) const;
    void toggleCell(int row, int col);
    void clear();
    void toggle();
    void stop();
    // Stops the step clock, the running state left as it is (the desk's end).
    void stopClock();
    // Takes up a new tempo while the steps run.
    void restartIfRunning();

  private:
    static bool holdsCell(int row, int col);
    void startTimer();
    void fireStep();

    Desk desk_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> stepTimer_;
};

} // namespace vorlix
