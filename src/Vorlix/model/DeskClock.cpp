#include "Vorlix/model/DeskClock.h"

#include <QAbstractAnimation>
#include <QTimer>

#include <algorithm>

namespace vorlix {

namespace {

// QTimer counts whole milliseconds; a beat of 60/110 s would drift by 0.45 ms a
// beat. A repeating timer therefore re-arms itself for each firing against
// absolute due times on the steady clock, so the error never accumulates; after
// a stall it fires once and goes on from now (nextRepeatingDue).
class SystemDeskTimer final : public DeskTimer {
  public:
    SystemDeskTimer() : timer_(new QTimer), state_(std::make_shared<State>()) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, [timer = timer_, state = state_] {
            // The callback may stop or drop this very timer, so it runs on a copy.
            auto callback = state->fire;
            if (state->repeating) {
                state->due = nextRepeatingDue(state->due, state->interval, std::chrono::steady_clock::now());
                timer->start(untilDue(state->due));
            } else {
                state->fire = nullptr;
            }
            if (callback) {
                state->firing = true;
                callback();
                state->firing = false;
            }
        });
    }
    ~SystemDeskTimer() override {
        timer_->stop();
        state_->fire = nullptr;
        if (state_->firing) {
            // Inside its own timeout: the event loop frees the QTimer once the signal is done.
            timer_->deleteLater();
        } else {
            // Freed at once: a later deletion would never come for a timer dropped after the
            // event loop has ended, as when the window goes with the application.
            delete timer_;
        }
    }

    void start(std::chrono::nanoseconds interval, bool repeating, std::function<void()> fire) override {
        state_->fire = std::move(fire);
        state_->interval = interval;
        state_->repeating = repeating;
        state_->due = std::chrono::steady_clock::now() + interval;
        timer_->start(untilDue(state_->due));
    }
    void stop() override {
        timer_->stop();
        state_->fire = nullptr;
    }
    bool isActive() const override { return timer_->isActive(); }
    std::chrono::nanoseconds interval() const override { return state_->interval; }

  private:
    struct State {
        std::function<void()> fire;
        std::chrono::nanoseconds interval{0};
        std::chrono::steady_clock::time_point due;
        bool repeating = false;
        bool firing = false;
    };

    static std::chrono::milliseconds untilDue(std::chrono::steady_clock::time_point due) {
        const auto remaining = due - std::chrono::steady_clock::now();
        const auto rounded = std::chrono::round<std::chrono::milliseconds>(remaining);
        return std::max(rounded, std::chrono::milliseconds(0));
    }

    QTimer* timer_;
    std::shared_ptr<State> state_;
};

// Fires on the ticks of Qt's one animation timer, which drives every running animation of
// the application in a single pass per tick: due times are counted on that timer's own time
// and a firing comes at the first tick within half a tick of its due time.
class AnimationFrameTimer final : public DeskTimer {
  public:
    AnimationFrameTimer() : ticks_(new Ticks) {
        ticks_->tick = [this](int now) { tick(now); };
    }
    ~AnimationFrameTimer() override {
        ticks_->tick = nullptr;
        ticks_->stop();
        // Possibly inside its own tick: let the event loop free the animation.
        ticks_->deleteLater();
    }

    void start(std::chrono::nanoseconds interval, bool repeating, std::function<void()> fire) override {
        ticks_->stop();
        fire_ = std::move(fire);
        interval_ = interval;
        repeating_ = repeating;
        due_ = std::chrono::duration<double, std::milli>(interval).count();
        ticks_->start();
    }
    void stop() override {
        ticks_->stop();
        fire_ = nullptr;
    }
    bool isActive() const override { return ticks_->state() == QAbstractAnimation::Running; }
    std::chrono::nanoseconds interval() const override { return interval_; }

  private:
    // Animation ticks come every 16 ms or so.
    static constexpr double halfTickMilliseconds = 8.0;

    class Ticks final : public QAbstractAnimation {
      public:
        std::function<void(int)> tick;
        int duration() const override { return -1; }

      protected:
        void updateCurrentTime(int currentTime) override {
            if (tick) {
                tick(currentTime);
            }
        }
    };

    void tick(int now) {
        if (now + halfTickMilliseconds < due_ || !fire_) {
            return;
        }
        // The callback may stop or drop this very timer, so it runs on a copy.
        auto callback = fire_;
        if (repeating_) {
            due_ = nextRepeatingDue(due_, std::chrono::duration<double, std::milli>(interval_).count(),
                                    static_cast<double>(now));
        } else {
            stop();
        }
        callback();
    }

    Ticks* ticks_;
    std::function<void()> fire_;
    std::chrono::nanoseconds interval_{0};
    double due_ = 0.0;
    bool repeating_ = false;
};

} // namespace

double SystemDeskClock::mediaTime() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemDeskClock::wallTime() const {
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<DeskTimer> SystemDeskClock::makeTimer() {
    return std::make_unique<SystemDeskTimer>();
}

std::unique_ptr<DeskTimer> SystemDeskClock::makeFrameTimer() {
    return std::make_unique<AnimationFrameTimer>();
}

} // namespace vorlix
