// The step sequencer's grid and step clock.
#include "Vorlix/model/StepSequencer.h"

#include "Vorlix/model/DeskTransport.h"

#include <utility>

namespace vorlix {

StepSequencer::StepSequencer(Desk desk, DeskClock& clock) : desk_(std::move(desk)), clock_(clock) {}

StepSequencer::~StepSequencer() = default;

// Shared by cell and toggleCell, so an out-of-range position reads as false and toggles nothing.
bool StepSequencer::holdsCell(int row, int col) {
    return row >= 0 && row < rows && col >= 0 && col < columns;
}

bool StepSequencer::cell(int row, int col) const {
    if (!holdsCell(row, col)) {
        return false;
    }
    // The grid is stored row-major, 16 cells per row: row 2, column 5 is index 2 × 16 + 5 = 37.
    return desk_.sequencerGrid.get()[static_cast<std::size_t>(row * columns + col)];
}

void StepSequencer::toggleCell(int row, int col) {
    if (!holdsCell(row, col)) {
        return;
    }
    desk_.sequencerGrid.mutate([&](std::vector<bool>& grid) {
        const auto index = static_cast<std::size_t>(row * columns + col);
        grid[index] = !grid[index];
    });
    desk_.announceChange();
}

void StepSequencer::clear() {
    // Replaces the whole grid with 128 off cells.
    desk_.sequencerGrid = std::vector<bool>(rows * columns, false);
    desk_.announceChange();
}

void StepSequencer::toggle() {
    desk_.sequencerRunning = !desk_.sequencerRunning;
    if (desk_.sequencerRunning) {
        // A fresh start plays column 0 on its first tick.
        desk_.sequencerStep = 0;
        startTimer();
    } else {
        stopClock();
    }
}

void StepSequencer::stop() {
    desk_.sequencerRunning = false;
    stopClock();
}

void StepSequencer::restartIfRunning() {
    if (desk_.sequencerRunning) {
        startTimer();
    }
}

void StepSequencer::startTimer() {
    // Drops any running timer first, so a tempo change replaces the clock rather than adding a
    // second one.
    stopClock();
    stepTimer_ = clock_.makeTimer();
    // Four steps per beat at the clamped tempo: at 120 bpm, 60 / 120 / 4 = 0.125 s per step.
    stepTimer_->start(intervalOfSeconds(60.0 / DeskTransport::clampedTempo(desk_.bpm) / 4.0), true,
                      [this] { fireStep(); });
}

void StepSequencer::stopClock() {
    stepTimer_.reset();
}

void StepSequencer::fireStep() {
    const int step = desk_.sequencerStep;
    for (int row = 0; row < rows; ++row) {
        if (desk_.sequencerGrid.get()[static_cast<std::size_t>(row * columns + step)]) {
            desk_.playPad(row);
        }
    }
    // Wraps after the last column: step 15 is followed by 0.
    desk_.sequencerStep = (step + 1) % columns;
}

} // namespace vorlix
