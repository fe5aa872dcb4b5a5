/*
 * Opens and closes one full-screen disco window on the screen the user is working on, and forwards
 * disco mode, intensity and the full-screen flag to the shared keyboard visualizer.
 * showFullScreenDisco makes the window and an auto-hide timer on the current clock;
 * hideFullScreenDisco drops both and clears the visualizer's flag. A second show while a window is
 * open does nothing.
 */
#include "Vorlix/overlays/DiscoWindowManager.h"

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/overlays/OverlayCompositing.h"
#include "Vorlix/overlays/OverlayWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlix {

namespace {

KeyboardVisualizerManager& visualizer() {
    return KeyboardVisualizerManager::shared();
}

} // namespace

DiscoWindowManager& DiscoWindowManager::shared() {
    static DiscoWindowManager manager;
    return manager;
}

DiscoWindowManager::DiscoWindowManager() {
    // Installs the system clock, so clock_ is never null.
    setClock(nullptr);
    // The window must go while the application still exists; this manager outlives it.
    qAddPostRoutine([] {
        // The timer goes before the window, so it cannot fire into a window being torn down.
        shared().autoHide_.reset();
        shared().discoWindow_.reset();
    });
}

DiscoWindowManager::~DiscoWindowManager() = default;

void DiscoWindowManager::setClock(std::shared_ptr<DeskClock> clock) {
    clock_ = clock ? std::move(clock) : std::make_shared<SystemDeskClock>();
}

QRect DiscoWindowManager::windowFrame(const QScreen* screen, bool composited) {
    // Without a screen, fallbackFrame stands in for the display.
    const QRect display = screen != nullptr ? screen->geometry() : fallbackFrame;
    if (composited) {
        return display;
    }
    // An opaque window over the whole display would hide everything beneath it.
    return centredCard(display, QSize(std::max(display.width() / 2, minimumCardWidth),
                                      display.height() / cardHeightDivisor));
}

QScreen* DiscoWindowManager::keyboardScreen() {
    // The focused window's screen comes first, then the active widget's, then the primary screen,
    // which may itself be null.
    if (const QWindow* focused = QGuiApplication::focusWindow()) {
        return focused->screen();
    }
    if (const QWidget* active = QApplication::activeWindow()) {
        return active->screen();
    }
    return QGuiApplication::primaryScreen();
}

void DiscoWindowManager::showFullScreenDisco() {
    // An open window is left as it is, and its auto-hide is not restarted.
    if (discoWindow_) {
        return;
    }
    QScreen* screen = keyboardScreen();
    const bool composited = OverlayCompositing::isActive(screen);
    auto window = std::make_unique<FullScreenDiscoView>(clock_);
    configureOverlayWindow(*window, composited);
    window->setWindowTitle(QStringLiteral("Vorlix Disco"));
    if (screen != nullptr) {
        window->setScreen(screen);
    }
    window->setGeometry(windowFrame(screen, composited));
    discoWindow_ = std::move(window);
    discoWindow_->show();

    // This opening's own auto-hide: closing the window drops it, so it can never close
    // a later opening early.
    autoHide_ = clock_->makeTimer();
    // Started with false where the repeating transport timers use true, so it hides the window
    // once after autoHideSeconds.
    autoHide_->start(intervalOfSeconds(autoHideSeconds), false, [this] { hideFullScreenDisco(); });
    emit shownChanged(true);
}

void DiscoWindowManager::hideFullScreenDisco() {
    // Dropping the timer first stops a pending auto-hide from firing after a manual hide.
    autoHide_.reset();
    if (discoWindow_) {
        discoWindow_->hide();
        discoWindow_.reset();
        // shownChanged is emitted only when a window was actually closed, while the visualizer
        // flag below is cleared every time.
        emit shownChanged(false);
    }
    visualizer().isFullScreenDisco = false;
}

bool DiscoWindowManager::discoModeOn() const {
    return visualizer().isDiscoMode;
}

void DiscoWindowManager::toggleDiscoMode() {
    visualizer().toggleDiscoMode();
}

double DiscoWindowManager::discoIntensityLevel() const {
    return visualizer().discoIntensity;
}

void DiscoWindowManager::increaseIntensity() {
    visualizer().increaseIntensity();
}

void DiscoWindowManager::decreaseIntensity() {
    visualizer().decreaseIntensity();
}

bool DiscoWindowManager::fullScreenDiscoOn() const {
    return visualizer().isFullScreenDisco;
}

void DiscoWindowManager::setFullScreenDiscoOn(bool on) {
    // Only the flag changes; no window is opened or closed here.
    visualizer().isFullScreenDisco = on;
}

} // namespace vorlix
