#pragma once

#include "Vorlix/model/DeskClock.h"

#include <memory>

namespace vorlix {

class VorlixViewModel;

// The 8 × 16 step sequencer: its grid edits and the step clock that fires the pads of each
// column in turn, four steps to the beat. Reads and writes the model's sequencer members and
// plays through the model's pads. Main thread only.
class StepSequencer {
  public:
    StepSequencer(VorlixViewModel& model, DeskClock& clock);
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

    VorlixViewModel& model_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> stepTimer_;
};

} // namespace vorlix
