#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace SharedUI {

// A repeating frame timer on the main thread. Stopping it cancels the ticks to come.
class AnimationTimer {
  public:
    virtual ~AnimationTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;
};

// The time the animated components read: a monotonic clock for motions measured from
// their start, the wall clock for pictures that are a function of the time of day, and
// frame timers. Tests hand the components a clock they move by hand.
class AnimationClock {
  public:
    virtual ~AnimationClock() = default;
    // Seconds on a monotonic clock.
    virtual double seconds() const = 0;
    // Seconds since 1 January 2001, 00:00:00 UTC.
    virtual double referenceDateSeconds() const = 0;
    virtual std::unique_ptr<AnimationTimer> makeTimer() = 0;

    // Precise QTimers, the steady clock and the system's wall clock; shared by every component.
    static std::shared_ptr<AnimationClock> system();
};

} // namespace SharedUI
