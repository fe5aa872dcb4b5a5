#pragma once

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/support/FakeKeyboardHost.h"
#include "Vorlix/support/ManualClock.h"

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QWidget>

#include <deque>
#include <memory>

namespace vorlix::test {

// The shared visualizer on a hand-moved clock and fake key monitors, watching keys; each
// key lands where the test says. Left as the application would find it.
struct VisualizerFixture {
    VisualizerFixture() {
        manager.setClock(clock);
        manager.setKeyboardHost(&host);
        manager.setRandomSource([this](double low, double) {
            if (draws.empty()) {
                return low;
            }
            const double value = draws.front();
            draws.pop_front();
            return value;
        });
        reset();
        manager.startMonitoring();
    }
    ~VisualizerFixture() {
        manager.stopMonitoring();
        manager.setClock(nullptr);
        manager.setKeyboardHost(nullptr);
        manager.setRandomSource({});
        reset();
    }
    void reset() {
        manager.keyEvents = {};
        manager.isDiscoMode = false;
        manager.isFullScreenDisco = false;
        manager.discoIntensity = KeyboardVisualizerManager::initialIntensity;
    }
    // Presses a key whose bubble appears at `at`; outside disco mode it takes palette
    // colour `paletteIndex`.
    void press(const QString& characters, const QPointF& at, int paletteIndex = 0) {
        draws.push_back(at.x());
        draws.push_back(at.y());
        if (!manager.isDiscoMode) {
            draws.push_back(paletteIndex + 0.5);
        }
        KeyboardEvent event;
        event.characters = characters;
        event.key = characters.toLower();
        host.press(event);
    }

    KeyboardVisualizerManager& manager = KeyboardVisualizerManager::shared();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeKeyboardHost host;
    std::deque<double> draws;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

} // namespace vorlix::test
