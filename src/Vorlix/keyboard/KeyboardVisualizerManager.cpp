/*
 * Runs the process-wide key visualizer. startMonitoring installs a global and a local watching
 * monitor that share one handler, plus a repeating hue timer. Each key-down appends a bubble and a
 * timer of its own that later removes it by id. While disco mode is on, each hue tick moves the
 * hue by the intensity. The clock, key host and random source can be replaced, and replacing the
 * clock or the host stops monitoring first.
 */
#include "Vorlix/keyboard/KeyboardVisualizerManager.h"

#include "Vorlix/keyboard/ApplicationKeyboardHost.h"
#include "Vorlix/kit/Color.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlix {

KeyboardVisualizerManager& KeyboardVisualizerManager::shared() {
    static KeyboardVisualizerManager manager;
    return manager;
}

KeyboardVisualizerManager::KeyboardVisualizerManager()
    : host_(&ApplicationKeyboardHost::shared()), clock_(std::make_shared<SystemDeskClock>()) {
    // An empty function selects the default uniform draw from the global generator.
    setRandomSource({});
    // Its timers must stop while the application still exists; this manager outlives it.
    qAddPostRoutine([] { shared().releaseTimers(); });
}

KeyboardVisualizerManager::~KeyboardVisualizerManager() = default;

QColor KeyboardVisualizerManager::initialLightBarColor() {
    return Color::named(NamedColor::cyan);
}

const std::vector<QColor>& KeyboardVisualizerManager::bubblePalette() {
    static const std::vector<QColor> palette{
        Color::named(NamedColor::cyan),   Color::named(NamedColor::pink),   Color::named(NamedColor::green),
        Color::named(NamedColor::orange), Color::named(NamedColor::purple), Color::named(NamedColor::yellow),
    };
    return palette;
}

QColor KeyboardVisualizerManager::discoColor(double hue, double brightness, double opacity) {
    // Subtracting the floor wraps the hue into [0, 1): 1.25 gives 0.25 and -0.25 gives 0.75. NaN
    // and infinities become 0, and the min keeps a value that rounds up to 1.0 within range.
    const double wrapped = std::isfinite(hue) ? hue - std::floor(hue) : 0.0;
    return QColor::fromHsvF(static_cast<float>(std::min(wrapped, 1.0)), 1.0f,
                            static_cast<float>(std::clamp(brightness, 0.0, 1.0)),
                            static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

void KeyboardVisualizerManager::setClock(std::shared_ptr<DeskClock> clock) {
    stopMonitoring();
    // The pending removal timers were made by the old clock and are dropped along with it.
    removals_.clear();
    clock_ = clock ? std::move(clock) : std::make_shared<SystemDeskClock>();
}

void KeyboardVisualizerManager::setKeyboardHost(VorlixKeyboardHost* host) {
    stopMonitoring();
    host_ = host != nullptr ? host : &ApplicationKeyboardHost::shared();
}

void KeyboardVisualizerManager::setRandomSource(std::function<double(double, double)> random) {
    random_ = random ? std::move(random) : [](double low, double high) {
        return low + (high - low) * QRandomGenerator::global()->generateDouble();
    };
}

void KeyboardVisualizerManager::startMonitoring() {
    stopMonitoring();
    const VorlixKeyboardHost::EventKinds kinds =
        VorlixKeyboardHost::EventKind::keyDown | VorlixKeyboardHost::EventKind::modifiersChanged;
    QPointer<KeyboardVisualizerManager> self(this);
    // Returns false so the key goes on through the application; the QPointer skips the call once
    // the manager is gone.
    const auto handler = [self](const KeyboardEvent& event) {
        if (self) {
            self->handleKeyEvent(event);
        }
        return false;
    };
    monitor_ = VorlixKeyMonitor(*host_, host_->addGlobalMonitor(kinds, handler));
    localMonitor_ =
        VorlixKeyMonitor(*host_, host_->addLocalMonitor(kinds, VorlixKeyboardHost::Role::watching, handler));
    hueClock_ = clock_->makeTimer();
    // Ticks every hueTickSeconds (0.05 s) into updateDiscoColors.
    hueClock_->start(intervalOfSeconds(hueTickSeconds), true, [this] { updateDiscoColors(); });
}

void KeyboardVisualizerManager::stopMonitoring() {
    monitor_.reset();
    localMonitor_.reset();
    hueClock_.reset();
}

void KeyboardVisualizerManager::releaseTimers() {
    stopMonitoring();
    // Unlike stopMonitoring, this also drops the bubble timers, because they must not outlive the
    // application.
    removals_.clear();
}

void KeyboardVisualizerManager::toggleDiscoMode() {
    isDiscoMode = !isDiscoMode;
}

void KeyboardVisualizerManager::toggleFullScreenDisco() {
    isFullScreenDisco = !isFullScreenDisco;
}

void KeyboardVisualizerManager::increaseIntensity() {
    // A plain sum, not rounded to tenths: the badge reads 89 after 0.8999….
    discoIntensity = std::min(maximumIntensity, discoIntensity + intensityStep);
}

void KeyboardVisualizerManager::decreaseIntensity() {
    // Clamped at minimumIntensity, so repeated presses stop at 0.1.
    discoIntensity = std::max(minimumIntensity, discoIntensity - intensityStep);
}

void KeyboardVisualizerManager::handleKeyEvent(const KeyboardEvent& event) {
    // Modifier-only changes make no bubble.
    if (event.type != KeyboardEvent::Type::keyDown) {
        return;
    }
    KeyEvent bubble;
    bubble.id = QUuid::createUuid();
    bubble.key = event.characters.toUpper();
    const double x = random_(bubbleMinimumX, bubbleMaximumX);
    const double y = random_(bubbleMinimumY, bubbleMaximumY);
    bubble.position = QPointF(x, y);
    if (isDiscoMode) {
        bubble.color = discoColor(hue_);
    } else {
        const std::vector<QColor>& palette = bubblePalette();
        // The draw is taken from the closed range [0, size], so the clamp catches the upper end:
        // with six colours a pick of 6.0 gives index 5, while truncation maps 2.7 to 2.
        const double pick = random_(0.0, static_cast<double>(palette.size()));
        const auto index =
            static_cast<std::size_t>(std::clamp(pick, 0.0, static_cast<double>(palette.size() - 1)));
        bubble.color = palette[index];
    }
    bubble.timestamp = clock_->mediaTime();
    const QUuid id = bubble.id;
    keyEvents.mutate([&bubble](QList<KeyEvent>& events) { events.push_back(std::move(bubble)); });

    // Each bubble leaves on its own time, found again by its identity.
    PendingRemoval removal{id, clock_->makeTimer()};
    // The timer is owned by its removals_ entry, so erasing the entry also cancels it.
    removal.timer->start(intervalOfSeconds(bubbleLifeSeconds), false, [this, id] { removeKeyEvent(id); });
    removals_.push_back(std::move(removal));
}

void KeyboardVisualizerManager::removeKeyEvent(const QUuid& id) {
    keyEvents.mutate([&id](QList<KeyEvent>& events) {
        events.removeIf([&id](const KeyEvent& event) { return event.id == id; });
    });
    // Its timer goes last: this runs inside that timer's own firing.
    std::erase_if(removals_, [&id](const PendingRemoval& removal) { return removal.id == id; });
}

void KeyboardVisualizerManager::updateDiscoColors() {
    if (!isDiscoMode) {
        return;
    }
    // At intensity 0.5 the hue rises 0.005 per 0.05 s tick, so one cycle takes about 200 ticks,
    // roughly 10 s.
    hue_ += hueStepPerTick * discoIntensity;
    // What lies beyond 1.0 is dropped, not carried over.
    if (hue_ > 1.0) {
        hue_ = 0.0;
    }
    currentHue = hue_;
    // The light bar colour moves only on disco ticks and stays at its last value once disco mode
    // is off.
    lightBarColor = discoColor(hue_);
}

} // namespace vorlix
