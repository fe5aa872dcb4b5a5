// The step sequencer's grid and step clock.
#include "Vorlix/model/StepSequencer.h"

#include "Vorlix/model/DeskTransport.h"
#include "Vorlix/model/VorlixViewModel.h"

namespace vorlix {

namespace {
constexpr int rows = VorlixViewModel::sequencerRows;
constexpr int columns = VorlixViewModel::sequencerColumns;
} // namespace

StepSequencer::StepSequencer(VorlixViewModel& model, DeskClock& clock) : model_(model), clock_(clock) {}

StepSequencer::~StepSequencer() = default;

bool StepSequencer::holdsCell(int row, int col) {
    return row >= 0 && row < rows && col >= 0 && col < columns;
}

bool StepSequencer::cell(int row, int col) const {
    if (!holdsCell(row, col)) {
        return false;
    }
    return model_.sequencerGrid.get()[static_cast<std::size_t>(row * columns + col)];
}

void StepSequencer::toggleCell(int row, int col) {
    if (!holdsCell(row, col)) {
        return;
    }
    model_.sequencerGrid.mutate([&](std::vector<bool>& grid) {
        const auto index = static_cast<std::size_t>(row * columns + col);
        grid[index] = !grid[index];
    });
    emit model_.objectWillChange();
}

void StepSequencer::clear() {
    model_.sequencerGrid = std::vector<bool>(rows * columns, false);
    emit model_.objectWillChange();
}

void StepSequencer::toggle() {
    model_.sequencerRunning = !model_.sequencerRunning;
    if (model_.sequencerRunning) {
        model_.sequencerStep = 0;
        startTimer();
    } else {
        stopClock();
    }
}

void StepSequencer::stop() {
    model_.sequencerRunning = false;
    stopClock();
}

void StepSequencer::restartIfRunning() {
    if (model_.sequencerRunning) {
        startTimer();
    }
}

void StepSequencer::startTimer() {
    stopClock();
    stepTimer_ = clock_.makeTimer();
    stepTimer_->start(intervalOfSeconds(60.0 / DeskTransport::clampedTempo(model_.bpm) / 4.0), true,
                      [this] { fireStep(); });
}

void StepSequencer::stopClock() {
    stepTimer_.reset();
}

void StepSequencer::fireStep() {
    const int step = model_.sequencerStep;
    for (int row = 0; row < rows; ++row) {
        if (model_.sequencerGrid.get()[static_cast<std::size_t>(row * columns + step)]) {
            model_.triggerPad(row, false);
        }
    }
    model_.sequencerStep = (step + 1) % columns;
}

} // namespace vorlix
