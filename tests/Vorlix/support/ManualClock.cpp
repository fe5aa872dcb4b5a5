/*
 * Runs timers by hand. Each ManualTimer registers a shared Entry in the clock's list, and start
 * and stop edit that entry. advance repeatedly picks the earliest active entry due by the target
 * time, moves the media time to its due time and calls its callback. Wall time follows media time
 * from a fixed base.
 */
#include "Vorlix/support/ManualClock.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vorlix::test {

struct ManualClock::Entry {
    bool active = false;
    bool repeating = false;
    double interval = 0.0;
    double due = 0.0;
    std::function<void()> fire;
};

class ManualTimer final : public DeskTimer {
  public:
    explicit ManualTimer(ManualClock& clock) : clock_(clock), entry_(std::make_shared<ManualClock::Entry>()) {
        clock_.entries_.push_back(entry_);
    }
    // advance holds its own shared pointer while firing, so a timer destroyed from inside its
    // callback leaves the entry alive; marking it inactive keeps it from being picked again.
    ~ManualTimer() override {
        entry_->active = false;
        std::erase(clock_.entries_, entry_);
    }
    void start(std::chrono::nanoseconds interval, bool repeating, std::function<void()> fire) override {
        entry_->active = true;
        entry_->repeating = repeating;
        entry_->interval = std::chrono::duration<double>(interval).count();
        entry_->due = clock_.now_ + entry_->interval;
        entry_->fire = std::move(fire);
    }
    void stop() override {
        entry_->active = false;
        entry_->fire = nullptr;
    }
    bool isActive() const override { return entry_->active; }
    std::chrono::nanoseconds interval() const override {
        return std::chrono::nanoseconds(static_cast<long long>(std::llround(entry_->interval * 1e9)));
    }

  private:
    ManualClock& clock_;
    std::shared_ptr<ManualClock::Entry> entry_;
};

QDateTime ManualClock::wallTime() const {
    // Media time starts at 1000 s, which maps to wallBase_; a media time of 1002.5 gives the base
    // plus 2500 ms.
    return wallBase_.addMSecs(static_cast<qint64>(std::llround((now_ - 1000.0) * 1000.0)));
}

std::unique_ptr<DeskTimer> ManualClock::makeTimer() {
    return std::make_unique<ManualTimer>(*this);
}

void ManualClock::advance(double seconds) {
    const double end = now_ + seconds;
    for (;;) {
        std::shared_ptr<Entry> next;
        for (const auto& entry : entries_) {
            // The 1e-12 slack lets a timer due exactly at the end, give or take rounding, still
            // fire. On equal due times the entry earlier in the list wins.
            if (entry->active && entry->due <= end + 1e-12 && (!next || entry->due < next->due)) {
                next = entry;
            }
        }
        if (!next) {
            break;
        }
        // After a stall, an overdue timer's due time lies behind now_; max keeps time from going
        // backwards.
        now_ = std::max(now_, next->due);
        if (next->repeating) {
            next->due = nextRepeatingDue(next->due, std::max(next->interval, 1e-9), now_);
        } else {
            next->active = false;
        }
        // A copy, so the callback survives if it stops or restarts its own timer.
        auto fire = next->fire;
        if (fire) {
            fire();
        }
    }
    now_ = end;
}

int ManualClock::activeTimerCount() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->active; }));
}

} // namespace vorlix::test
