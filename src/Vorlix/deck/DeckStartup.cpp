/*
 * Runs the deferred start-up steps after the screen's first paint, one per event-loop turn. An
 * event filter on the screen catches a Paint while waitingForFrame_ is set. If no paint comes
 * within frameWait, a DeskClock timer takes its place. Both routes lead to framePainted, which
 * starts runNextStep. Each runNextStep runs the first pending step and queues itself again until
 * none remain, then sets the phase to appeared and emits appeared(). screenShown arms the wait
 * again, and after the first appearance it marks the everyAppearance steps pending again.
 */
#include "Vorlix/deck/DeckStartup.h"

#include "Vorlix/kit/LaterTurns.h"
#include "Vorlix/model/DeskClock.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace vorlix {

DeckStartup::DeckStartup(QWidget& screen, DeskClock& clock, std::vector<Step> afterFirstFrame)
    : screen_(&screen), steps_(std::move(afterFirstFrame)), pending_(steps_.size(), true),
      frameWait_(clock.makeTimer()) {
    screen.installEventFilter(this);
}

DeckStartup::~DeckStartup() = default;

QStringList DeckStartup::pendingSteps() const {
    QStringList names;
    for (std::size_t index = 0; index < steps_.size(); ++index) {
        if (pending_[index]) {
            names << steps_[index].name;
        }
    }
    return names;
}

void DeckStartup::screenShown() {
    // Before the first appearance all steps are still pending, so nothing is marked again.
    if (phase_ == Phase::appeared) {
        for (std::size_t index = 0; index < steps_.size(); ++index) {
            pending_[index] = pending_[index] || steps_[index].everyAppearance;
        }
    }
    waitingForFrame_ = true;
    frameWait_->start(frameWait, false, [this] { framePainted(); });
}

void DeckStartup::runNow(const QString& name) {
    const auto step =
        std::find_if(steps_.begin(), steps_.end(), [&](const Step& each) { return each.name == name; });
    const auto index = static_cast<std::size_t>(step - steps_.begin());
    // An unknown name or a step that has already run does nothing; clearing the flag first keeps
    // the step from running again in its turn.
    if (step != steps_.end() && pending_[index]) {
        pending_[index] = false;
        step->run();
    }
}

bool DeckStartup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Paint && waitingForFrame_) {
        // Right after this frame, once everything in it has painted too, on a turn of its own.
        runOnALaterTurn(this, [this] { framePainted(); });
        waitingForFrame_ = false;
        frameWait_->stop();
    }
    return QObject::eventFilter(watched, event);
}

void DeckStartup::framePainted() {
    waitingForFrame_ = false;
    frameWait_->stop();
    if (phase_ == Phase::made) {
        phase_ = Phase::firstFrame;
    }
    // Guards against starting a second chain when a paint, the timer or a new showing arrives
    // while steps are still running.
    if (!running_) {
        running_ = true;
        runNextStep();
    }
}

void DeckStartup::runNextStep() {
    const auto next = std::find(pending_.begin(), pending_.end(), true);
    if (next != pending_.end()) {
        *next = false;
        steps_[static_cast<std::size_t>(next - pending_.begin())].run();
    }
    // Checks again after the step ran, since the step may have taken others through runNow.
    if (std::find(pending_.begin(), pending_.end(), true) != pending_.end()) {
        runOnALaterTurn(this, [this] { runNextStep(); });
        return;
    }
    // Right after the last step, before anything it queued.
    running_ = false;
    phase_ = Phase::appeared;
    emit appeared();
}

} // namespace vorlix
