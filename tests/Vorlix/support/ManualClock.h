#pragma once

#include "Vorlix/model/DeskClock.h"

#include <memory>
#include <vector>

namespace vorlix::test {

// A clock the test moves by hand. advance() fires every timer that falls due, in
// time order, with the media time set to each firing's due time: time passes with
// the main thread free. stall() lets time pass with the main thread held: nothing
// fires until the next advance(), which then fires each overdue timer once, as a
// real timer does after a stall.
class ManualClock final : public DeskClock {
  public:
    double mediaTime() const override { return now_; }
    QDateTime wallTime() const override;
    std::unique_ptr<DeskTimer> makeTimer() override;

    void advance(double seconds);
    void stall(double seconds) { now_ += seconds; }
    // Timers made by this clock that are running now.
    int activeTimerCount() const;

    struct Entry;

  private:
    friend class ManualTimer;
    double now_ = 1000.0;
    QDateTime wallBase_ = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace vorlix::test
