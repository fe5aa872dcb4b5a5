/*
 * Supplies the system implementations behind AnimationClock: steady-clock seconds for motions,
 * wall-clock seconds counted from 2001, and frame timers built on precise QTimers.
 * AnimationClock::system hands every caller one shared instance.
 */
#include "SharedUI/AnimationClock.h"

#include <QDateTime>
#include <QTimer>

namespace SharedUI {

namespace {

// 2001-01-01T00:00:00Z in Unix milliseconds.
constexpr qint64 referenceDateUnixMilliseconds = 978'307'200'000;

class SystemAnimationTimer final : public AnimationTimer {
  public:
    SystemAnimationTimer() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // An empty tick is skipped.
            if (tick_) {
                tick_();
            }
        });
    }
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        // Starting again replaces the previous tick and interval.
        tick_ = std::move(tick);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    std::chrono::milliseconds interval() const override { return timer_.intervalAsDuration(); }

  private:
    QTimer timer_;
    std::function<void()> tick_;
};

class SystemAnimationClock final : public AnimationClock {
  public:
    double seconds() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double referenceDateSeconds() const override {
        // The wall clock's milliseconds are shifted to the 2001 reference, then divided into
        // seconds with the fraction kept.
        return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - referenceDateUnixMilliseconds) /
               1000.0;
    }
    std::unique_ptr<AnimationTimer> makeTimer() override { return std::make_unique<SystemAnimationTimer>(); }
};

} // namespace

std::shared_ptr<AnimationClock> AnimationClock::system() {
    // A function-local static is built once, with initialisation made thread-safe by the language,
    // and every caller shares the same pointer.
    static const std::shared_ptr<AnimationClock> clock = std::make_shared<SystemAnimationClock>();
    return clock;
}

} // namespace SharedUI
