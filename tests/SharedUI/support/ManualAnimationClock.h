#pragma once

#include "SharedUI/AnimationClock.h"

#include <memory>
#include <vector>

namespace SharedUI::test {

// A clock the test moves by hand. advance() fires the frame timers that fall due, in
// time order, with the time set to each tick's due time. The wall clock moves with it.
class ManualAnimationClock final : public AnimationClock {
  public:
    double seconds() const override { return now_; }
    double referenceDateSeconds() const override { return referenceDate_ + (now_ - start_); }
    std::unique_ptr<AnimationTimer> makeTimer() override;

    // Sets the wall clock, in seconds since 1 January 2001 UTC, to `seconds` now.
    void setReferenceDate(double seconds);
    void advance(double seconds);
    int activeTimerCount() const;

    struct Schedule;

  private:
    friend class ManualAnimationTimer;
    double now_ = 500.0;
    double start_ = 500.0;
    double referenceDate_ = 0.0;
    std::vector<std::shared_ptr<Schedule>> schedules_;
};

} // namespace SharedUI::test
