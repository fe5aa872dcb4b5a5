#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>

namespace vorlix::test {

// Animation time that moves only when a test moves it, in frames of 1/60 s: the springs
// and entrances of a screen run the same on a busy machine as on an idle one.
class ManualAnimationDriver : public QAnimationDriver {
  public:
    // Qt stops the driver whenever no animation runs and, on the next start, adds the real
    // time that passed meanwhile. A test that times a motion from its start keeps the driver
    // running with one animation of its own.
    struct KeepRunning {};

    ManualAnimationDriver() {
        connect(this, &QAnimationDriver::started, this, [this] { startedAt_ = now_; });
        install();
    }
    explicit ManualAnimationDriver(KeepRunning) : ManualAnimationDriver() {
        keepRunning_ = std::make_unique<QVariantAnimation>();
        keepRunning_->setDuration(1000);
        keepRunning_->setStartValue(0.0);
        keepRunning_->setEndValue(1.0);
        keepRunning_->setLoopCount(-1);
        keepRunning_->start();
        advanceBy(16);
    }
    ~ManualAnimationDriver() override {
        keepRunning_.reset();
        uninstall();
    }

    qint64 elapsed() const override { return now_ - startedAt_; }

    void advanceBy(int milliseconds) {
        // Animations started since the last frame join at the next one; starting one takes Qt
        // two queued steps.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (int passed = 0; passed < milliseconds;) {
            const int frame = std::min(16, milliseconds - passed);
            now_ += frame;
            passed += frame;
            advance();
        }
        QCoreApplication::processEvents();
    }

  private:
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
    std::unique_ptr<QVariantAnimation> keepRunning_;
};

} // namespace vorlix::test
