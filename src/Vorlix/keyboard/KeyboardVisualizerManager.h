#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/KeyboardEvent.h"
#include "Vorlix/model/Published.h"
#include "Vorlix/model/VorlixKeyboardHost.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace vorlix {

// The key-press visualizer: turns every key press into a short-lived bubble record, runs
// the disco hue clock and holds the disco switches. It watches keys without ever taking
// one; the shortcuts watch the same keys on their own. The light bar, the bubble layer
// and the full-screen disco window draw what it publishes. One per process, main thread
// only.
class KeyboardVisualizerManager : public QObject {
    Q_OBJECT

  public:
    // One key bubble; never changes once made.
    struct KeyEvent {
        QUuid id;
        // The text the bubble shows: what the key typed, upper-cased.
        QString key;
        // The bubble's centre in the bubble layer's own coordinates.
        QPointF position;
        QColor color;
        // When the key was pressed, in seconds of the manager's clock.
        double timestamp = 0.0;
    };

    static constexpr double bubbleLifeSeconds = 1.0;
    static constexpr double hueTickSeconds = 0.05;
    static constexpr double hueStepPerTick = 0.01;
    static constexpr double initialIntensity = 0.5;
    static constexpr double minimumIntensity = 0.1;
    static constexpr double maximumIntensity = 1.0;
    static constexpr double intensityStep = 0.1;
    // Where bubbles appear: x and y drawn uniformly from these closed ranges.
    static constexpr double bubbleMinimumX = 100;
    static constexpr double bubbleMaximumX = 800;
    static constexpr double bubbleMinimumY = 200;
    static constexpr double bubbleMaximumY = 600;

    // The one manager of the process, made on first use.
    static KeyboardVisualizerManager& shared();

    ~KeyboardVisualizerManager() override;

    // The bubbles to draw, oldest first; each leaves bubbleLifeSeconds after its key.
    Published<QList<KeyEvent>> keyEvents{
        {}, willChange(), changed(&KeyboardVisualizerManager::keyEventsChanged)};
    Published<bool> isDiscoMode{false, willChange(), changed(&KeyboardVisualizerManager::discoChanged)};
    // Whether the full-screen disco window is up; the disco window manager clears it
    // whenever it closes the window.
    Published<bool> isFullScreenDisco{false, willChange(), changed(&KeyboardVisualizerManager::discoChanged)};
    // Speed of the hue clock, 0.1 to 1.0.
    Published<double> discoIntensity{initialIntensity, willChange(),
                                     changed(&KeyboardVisualizerManager::discoChanged)};
    // The disco colour of the light bar; cyan until the first disco tick.
    Published<QColor> lightBarColor{initialLightBarColor(), willChange(),
                                    changed(&KeyboardVisualizerManager::hueChanged)};
    // The hue clock's hue as last published, 0 to 1.
    Published<double> currentHue{0.0, willChange(), changed(&KeyboardVisualizerManager::hueChanged)};

    // Installs the key monitors and starts the hue clock; a second start replaces the
    // first one's monitors and clock.
    void startMonitoring();
    // Removes the monitors and stops the clock; bubbles already listed still leave on time.
    void stopMonitoring();
    bool isMonitoring() const { return hueClock_ != nullptr; }

    void toggleDiscoMode();
    void toggleFullScreenDisco();
    void increaseIntensity();
    void decreaseIntensity();

    // The colours of bubbles outside disco mode.
    static const std::vector<QColor>& bubblePalette();
    // The fully saturated, full-brightness colour of `hue`, taken modulo 1.
    static QColor discoColor(double hue, double brightness = 1.0, double opacity = 1.0);

    // What the manager runs on. Tests hand in a clock they move, a host of their own and
    // a fixed random source; none of them brings back the system's own. Changing the
    // clock or the host stops monitoring.
    void setClock(std::shared_ptr<DeskClock> clock);
    DeskClock& clock() const { return *clock_; }
    // The same clock, for views that time their drawing by the bubbles' timestamps.
    std::shared_ptr<DeskClock> sharedClock() const { return clock_; }
    void setKeyboardHost(VorlixKeyboardHost* host);
    // Draws uniformly from [low, high].
    void setRandomSource(std::function<double(double low, double high)> random);

  signals:
    // Sent before every change of a published member.
    void objectWillChange();
    void keyEventsChanged();
    void discoChanged();
    void hueChanged();

  private:
    KeyboardVisualizerManager();

    using Callback = std::function<void()>;
    Callback willChange() {
        return [this] { emit objectWillChange(); };
    }
    Callback changed(void (KeyboardVisualizerManager::*signal)()) {
        return [this, signal] { emit(this->*signal)(); };
    }
    static QColor initialLightBarColor();

    void handleKeyEvent(const KeyboardEvent& event);
    void updateDiscoColors();
    void removeKeyEvent(const QUuid& id);
    void releaseTimers();

    struct PendingRemoval {
        QUuid id;
        std::unique_ptr<DeskTimer> timer;
    };

    VorlixKeyboardHost* host_ = nullptr;
    std::shared_ptr<DeskClock> clock_;
    std::function<double(double, double)> random_;
    VorlixKeyMonitor monitor_;
    VorlixKeyMonitor localMonitor_;
    std::unique_ptr<DeskTimer> hueClock_;
    std::vector<PendingRemoval> removals_;
    double hue_ = 0.0;
};

} // namespace vorlix
