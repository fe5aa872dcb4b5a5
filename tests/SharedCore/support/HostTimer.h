#pragma once

#include <QObject>
#include <QTest>
#include <QTimer>

namespace SharedCore::test {

// A timer of the host's that ticks whenever the host's event loop runs: a library call that
// ran the host's events inside it would let it tick.
class HostTimer {
  public:
    HostTimer() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start();
    }
    // Proves that the count sees the loop running, then starts counting from zero.
    bool seesTheLoop() {
        const bool ticked = QTest::qWaitFor([this] { return ticks_ > 0; });
        ticks_ = 0;
        return ticked;
    }
    int ticks() const { return ticks_; }

  private:
    QTimer timer_;
    int ticks_ = 0;
};

} // namespace SharedCore::test
