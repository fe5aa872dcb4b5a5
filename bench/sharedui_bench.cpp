// Drawing costs of the interface components, on the offscreen platform: one frame of the
// animated gradient background, and one frame of three glass cards over it.

#include "RunBenchmarks.h"
#include "SharedUI/ModernCardView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using SharedUI::AnimationClock;
using SharedUI::AnimationTimer;

// A clock that moves one display frame at each step() and fires the frame timers then.
class SteppedClock final : public AnimationClock {
  public:
    // Starts at 0 and advances only through step.
    double seconds() const override { return now_; }
    // Adds the stepped time to a fixed base, so both clocks move together.
    double referenceDateSeconds() const override { return 790'000'000.0 + now_; }
    std::unique_ptr<AnimationTimer> makeTimer() override { return std::make_unique<Timer>(*this); }

    // Each step moves on one 60 Hz frame and fires every timer that has a callback, whatever its
    // interval.
    void step() {
        now_ += 1.0 / 60.0;
        for (Timer* timer : timers_) {
            if (timer->tick) {
                timer->tick();
            }
        }
    }

  private:
    // Registers itself with the clock when made and removes itself when destroyed, so step never
    // calls a destroyed timer. The clock must outlive its timers.
    struct Timer final : AnimationTimer {
        explicit Timer(SteppedClock& clock) : clock(clock) { clock.timers_.push_back(this); }
        ~Timer() override { std::erase(clock.timers_, this); }
        void start(std::chrono::milliseconds every, std::function<void()> fire) override {
            interval_ = every;
            tick = std::move(fire);
        }
        // Clearing the callback makes isActive false and makes step skip the timer.
        void stop() override { tick = nullptr; }
        bool isActive() const override { return static_cast<bool>(tick); }
        std::chrono::milliseconds interval() const override { return interval_; }

        SteppedClock& clock;
        std::function<void()> tick;
        std::chrono::milliseconds interval_{0};
    };

    double now_ = 0.0;
    std::vector<Timer*> timers_;
};

// Used both for the widget's size and for the image it is rendered into.
const QSize frameSize(480, 680);

// Runs frames of `view` on `clock` and reports the median and 99th percentile frame times.
void runFrames(benchmark::State& state, QWidget& view, SteppedClock& clock) {
    QImage frame(frameSize, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Stepping inside the timed span counts the timers' work for the new frame along with the
        // painting.
        clock.step();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // The p99 index is size × 99 / 100, capped at size − 1: 250 frames give index 247, and 1 frame
    // gives index 0.
    if (!milliseconds.empty()) {
        state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
        state.counters["p99_ms"] =
            milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 99 / 100)];
    }
}

void GradientBackgroundFrame(benchmark::State& state) {
    auto clock = std::make_shared<SteppedClock>();
    SharedUI::MeshGradientBackground background;
    background.setAnimationClock(clock);
    background.resize(frameSize);
    background.show();
    runFrames(state, background, *clock);
}
BENCHMARK(GradientBackgroundFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void CardOverGradient(benchmark::State& state) {
    auto clock = std::make_shared<SteppedClock>();
    SharedUI::MeshGradientBackground background;
    background.setAnimationClock(clock);
    background.resize(frameSize);
    // The layout and the cards belong to the background. The 24-pixel margins and 16-pixel spacing
    // place the three cards in a column.
    auto* column = new QVBoxLayout(&background);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    for (int card = 0; card < 3; ++card) {
        // Each card gets a factory for its content label. `card` is captured by value, so the
        // labels are numbered 1 to 3.
        column->addWidget(new SharedUI::ModernCardView([card] {
            return std::make_unique<QLabel>(QStringLiteral("Card %1: glass over the gradient").arg(card + 1));
        }));
    }
    // Showing the widget activates the layout, so the cards have their geometry before the first
    // frame is rendered.
    background.show();
    runFrames(state, background, *clock);
}
BENCHMARK(CardOverGradient)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Falls back to offscreen only when the caller has not chosen a platform. It must be set
    // before QApplication is made, because the platform is picked then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
