#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

#include <algorithm>

namespace vorlix::test {

// Animation time that moves only when a test moves it, in frames of 1/60 s: the springs
// and entrances of a screen run the same on a busy machine as on an idle one.
class ManualAnimationDriver : public QAnimationDriver {
  public:
    ManualAnimationDriver() {
        connect(this, &QAnimationDriver::started, this, [this] { startedAt_ = now_; });
        install();
    }
    ~ManualAnimationDriver() override { uninstall(); }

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
};

} // namespace vorlix::test
