/*
 * Implements a clock that tests move by hand. Each timer it makes registers a shared Schedule in
 * the clock's list on construction and removes it on destruction; start and stop only change that
 * schedule. advance repeatedly fires the active schedule that is due earliest, sets the time to
 * its due time and pushes that due time on by one interval. Timers hold a reference to the clock,
 * so the clock must outlive every timer it made.
 */
#include "SharedUI/support/ManualAnimationClock.h"

#include <algorithm>
#include <functional>

namespace SharedUI::test {

struct ManualAnimationClock::Schedule {
    bool active = false;
    double interval = 0.0;
    double due = 0.0;
    std::function<void()> tick;
};

class ManualAnimationTimer final : public AnimationTimer {
  public:
    explicit ManualAnimationTimer(ManualAnimationClock& clock)
        : clock_(clock), schedule_(std::make_shared<ManualAnimationClock::Schedule>()) {
        clock_.schedules_.push_back(schedule_);
    }
    ~ManualAnimationTimer() override {
        schedule_->active = false;
        std::erase(clock_.schedules_, schedule_);
    }
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        schedule_->active = true;
        // A zero or sub-millisecond interval is raised to 1e-3 seconds; otherwise the due time
        // would never move and advance would fire the same schedule forever.
        schedule_->interval = std::max(1e-3, std::chrono::duration<double>(interval).count());
        schedule_->due = clock_.now_ + schedule_->interval;
        schedule_->tick = std::move(tick);
    }
    void stop() override {
        schedule_->active = false;
        schedule_->tick = nullptr;
    }
    bool isActive() const override { return schedule_->active; }
    std::chrono::milliseconds interval() const override {
        // Converts back to milliseconds, rounding to the nearest: 16 ms is stored as 0.016 s and
        // returns as 16.
        return std::chrono::milliseconds(static_cast<long long>(schedule_->interval * 1000.0 + 0.5));
    }

  private:
    ManualAnimationClock& clock_;
    std::shared_ptr<ManualAnimationClock::Schedule> schedule_;
};

std::unique_ptr<AnimationTimer> ManualAnimationClock::makeTimer() {
    return std::make_unique<ManualAnimationTimer>(*this);
}

void ManualAnimationClock::setReferenceDate(double seconds) {
    referenceDate_ = seconds;
    start_ = now_;
}

void ManualAnimationClock::advance(double seconds) {
    const double end = now_ + seconds;
    for (;;) {
        const auto next =
            std::min_element(schedules_.begin(), schedules_.end(), [](const auto& a, const auto& b) {
                if (a->active != b->active) {
                    return a->active;
                }
                return a->due < b->due;
            });
        if (next == schedules_.end() || !(*next)->active || (*next)->due > end + 1e-12) {
            break;
        }
        // The copied pointer keeps the schedule alive even if its tick destroys the timer and
        // erases it from the list.
        const std::shared_ptr<Schedule> due = *next;
        // Taking the max keeps time from moving backwards when a due time already lies in the
        // past.
        now_ = std::max(now_, due->due);
        due->due += due->interval;
        if (auto tick = due->tick) {
            tick();
        }
    }
    now_ = end;
}

int ManualAnimationClock::activeTimerCount() const {
    return static_cast<int>(
        std::count_if(schedules_.begin(), schedules_.end(), [](const auto& s) { return s->active; }));
}

} // namespace SharedUI::test
