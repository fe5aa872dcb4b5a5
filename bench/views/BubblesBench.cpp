// The key-press bubble layer's frame: a steady crowd of bubbles in disco mode over the
// whole deck window.
#include "BenchSupport.h"

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/overlays/KeyPressOverlayView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace vorlix;

namespace {

// A clock the benchmark steps frame by frame.
class SteppedClock final : public DeskClock {
  public:
    double mediaTime() const override { return now; }
    QDateTime wallTime() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<DeskTimer> makeTimer() override { return system_.makeTimer(); }
    double now = 1000.0;

  private:
    SystemDeskClock system_;
};

KeyboardVisualizerManager::KeyEvent newBubble(double now, double age, double hue) {
    QRandomGenerator& random = *QRandomGenerator::global();
    KeyboardVisualizerManager::KeyEvent event;
    event.id = QUuid::createUuid();
    event.key = QString(QChar('A' + random.bounded(26)));
    event.position = QPointF(100 + 700 * random.generateDouble(), 200 + 400 * random.generateDouble());
    event.color = KeyboardVisualizerManager::discoColor(hue);
    event.timestamp = now - age;
    return event;
}

// One frame of the layer at the deck's size with 40 bubbles of every age and the disco
// rays: every frame moves time on by 1/60 s, and each bubble past its second is replaced
// by a new one, as fast typing keeps the crowd at 40.
void BubblesPaint(benchmark::State& state) {
    constexpr int bubbles = 40;
    constexpr double frame = 1.0 / 60.0;
    KeyboardVisualizerManager& manager = KeyboardVisualizerManager::shared();
    auto clock = std::make_shared<SteppedClock>();
    double hue = 0.0;
    QList<KeyboardVisualizerManager::KeyEvent> events;
    for (int i = 0; i < bubbles; ++i) {
        events.push_back(newBubble(clock->now, static_cast<double>(i) / bubbles, hue));
    }
    manager.isDiscoMode = true;
    manager.keyEvents = events;

    KeyPressOverlayView layer(manager, clock);
    layer.resize(1100, 950);
    layer.show();
    QApplication::processEvents();
    layer.repaint();

    std::vector<double> frames;
    for (auto _ : state) {
        clock->now += frame;
        hue = hue + 0.005 > 1.0 ? 0.0 : hue + 0.005;
        manager.currentHue = hue;
        manager.keyEvents.mutate([&](QList<KeyboardVisualizerManager::KeyEvent>& list) {
            for (auto& event : list) {
                if (clock->now - event.timestamp > KeyboardVisualizerManager::bubbleLifeSeconds) {
                    event = newBubble(clock->now, 0.0, hue);
                }
            }
        });
        QElapsedTimer timer;
        timer.start();
        layer.repaint();
        frames.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-6);
    }
    state.counters["median_ms"] = bench::percentile(frames, 0.5);
    state.counters["p99_ms"] = bench::percentile(frames, 0.99);

    manager.keyEvents = {};
    manager.isDiscoMode = false;
    manager.currentHue = 0.0;
}
BENCHMARK(BubblesPaint)->Iterations(600)->Unit(benchmark::kMillisecond);

} // namespace
