#pragma once

#include <QDateTime>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace vorlix {

// When a repeating timer that fired for `due` at `now` fires next. On time, or late by less
// than an interval, it keeps its grid, so it never drifts. When the main thread was held so
// long that the next due time has passed too, the firing that came late stands for all it
// missed and the timer goes on from now: a stall never turns into a burst of ticks.
template <typename Time, typename Span> Time nextRepeatingDue(Time due, Span interval, Time now) {
    const Time next = due + interval;
    return next > now ? next : now + interval;
}

// An interval of `seconds` as timers take it, to the nearest nanosecond.
inline std::chrono::nanoseconds intervalOfSeconds(double seconds) {
    return std::chrono::nanoseconds(static_cast<long long>(std::llround(seconds * 1e9)));
}

// A timer on the main thread. Stopping it cancels what it would have done.
class DeskTimer {
  public:
    virtual ~DeskTimer() = default;
    virtual void start(std::chrono::nanoseconds interval, bool repeating, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::nanoseconds interval() const = 0;
};

// The model's sense of time: a monotonic media clock for everything measured as
// an interval, the wall clock for stamps, and timers. Tests hand the model a
// clock they move by hand.
class DeskClock {
  public:
    virtual ~DeskClock() = default;
    // Seconds on a monotonic clock.
    virtual double mediaTime() const = 0;
    // The current time of day, UTC.
    virtual QDateTime wallTime() const = 0;
    virtual std::unique_ptr<DeskTimer> makeTimer() = 0;
    // A timer for the frames of an animation. The system clock's fires on the ticks that
    // drive the application's animations (fades, springs, meters), so that a window paints
    // whatever one frame changed in one pass, at the display's pace; a clock that tests move
    // by hand gives a plain timer of its own.
    virtual std::unique_ptr<DeskTimer> makeFrameTimer() { return makeTimer(); }
};

// Precise QTimers on the main thread and the steady clock.
class SystemDeskClock final : public DeskClock {
  public:
    double mediaTime() const override;
    QDateTime wallTime() const override;
    std::unique_ptr<DeskTimer> makeTimer() override;
    std::unique_ptr<DeskTimer> makeFrameTimer() override;
};

} // namespace vorlix
