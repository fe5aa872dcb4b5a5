#include "Vorlix/overlays/VorlixOverlayPresenter.h"

#include "Vorlix/overlays/OverlayWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <limits>

namespace vorlix {

namespace {

// The desktop's default timing curve: ease in, ease out.
QEasingCurve defaultTimingCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

std::chrono::milliseconds holdInterval(quint64 holdNanoseconds) {
    // Rounded up, so the flash never leaves before its hold; QTimer counts in int milliseconds.
    const quint64 milliseconds = holdNanoseconds / 1'000'000 + (holdNanoseconds % 1'000'000 != 0 ? 1 : 0);
    return std::chrono::milliseconds(
        std::min<quint64>(milliseconds, static_cast<quint64>(std::numeric_limits<int>::max())));
}

std::unique_ptr<VorlixPerformModeOverlayView> makeOverlayWindow() {
    auto window = std::make_unique<VorlixPerformModeOverlayView>();
    configureOverlayWindow(*window, true);
    return window;
}

} // namespace

VorlixOverlayPresenter& VorlixOverlayPresenter::shared() {
    static VorlixOverlayPresenter presenter;
    return presenter;
}

VorlixOverlayPresenter::VorlixOverlayPresenter() {
    hideTimer_.setSingleShot(true);
    hideTimer_.setTimerType(Qt::PreciseTimer);
    connect(&hideTimer_, &QTimer::timeout, this, &VorlixOverlayPresenter::fadeOutAndHide);

    for (QVariantAnimation* fade : {&fadeIn_, &fadeOut_}) {
        fade->setEasingCurve(defaultTimingCurve());
        connect(fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { applyOpacity(value.toDouble()); });
    }
    fadeIn_.setDuration(fadeInMilliseconds);
    fadeOut_.setDuration(fadeOutMilliseconds);
    // A spline curve may stop a hair short of its end value.
    connect(&fadeIn_, &QVariantAnimation::finished, this, [this] { applyOpacity(1.0); });
    connect(&fadeOut_, &QVariantAnimation::finished, this, [this] {
        for (const Overlay& overlay : overlays_) {
            overlay.window->setWindowOpacity(0.0);
            overlay.window->hide();
        }
    });

    // Widgets must go while the application still exists; this presenter outlives it.
    qAddPostRoutine([] { shared().releaseWindows(); });
}

VorlixOverlayPresenter::~VorlixOverlayPresenter() = default;

void VorlixOverlayPresenter::flash(const QString& title, const QString& subtitle, double meter,
                                   const QString& keyCaption, quint64 holdNanoseconds) {
    Q_ASSERT(QThread::currentThread() == thread());
    hideTimer_.stop();
    fadeIn_.stop();
    fadeOut_.stop();
    lastFlash_ = Flash{title, subtitle, meter, keyCaption, holdNanoseconds};

    // With no display every window goes, and nothing is left to hide later.
    const QList<QScreen*> screens = currentScreens();
    matchWindowsToScreens(screens);
    if (screens.isEmpty()) {
        emit flashed(title, subtitle, meter, keyCaption);
        return;
    }
    for (const Overlay& overlay : overlays_) {
        VorlixPerformModeOverlayView* window = overlay.window.get();
        // The whole display, panels and docks included.
        const QRect frame = overlay.screen->geometry();
        if (window->screen() != overlay.screen) {
            window->setScreen(overlay.screen);
        }
        if (window->geometry() != frame) {
            window->setGeometry(frame);
        }
        window->setContent(title, subtitle, meter, keyCaption);
        window->setWindowOpacity(0.0);
        if (window->isVisible()) {
            // Back above whatever opened since the window was first shown.
            window->raise();
        } else {
            window->show();
        }
    }
    fadeIn_.setStartValue(0.0);
    fadeIn_.setEndValue(1.0);
    fadeIn_.start();
    hideTimer_.start(holdInterval(holdNanoseconds));
    emit flashed(title, subtitle, meter, keyCaption);
}

void VorlixOverlayPresenter::dismissAll() {
    hideTimer_.stop();
    fadeOutAndHide();
}

QList<VorlixPerformModeOverlayView*> VorlixOverlayPresenter::windows() const {
    QList<VorlixPerformModeOverlayView*> result;
    result.reserve(static_cast<qsizetype>(overlays_.size()));
    for (const Overlay& overlay : overlays_) {
        result.push_back(overlay.window.get());
    }
    return result;
}

bool VorlixOverlayPresenter::isShowing() const {
    return std::any_of(overlays_.begin(), overlays_.end(),
                       [](const Overlay& overlay) { return overlay.window->isVisible(); });
}

void VorlixOverlayPresenter::setScreenSource(ScreenSource source) {
    screenSource_ = std::move(source);
}

QList<QScreen*> VorlixOverlayPresenter::currentScreens() const {
    // Windows need a widget application; without one there is nowhere to show a flash.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    QList<QScreen*> screens = screenSource_ ? screenSource_() : QGuiApplication::screens();
    screens.removeAll(nullptr);
    return screens;
}

void VorlixOverlayPresenter::matchWindowsToScreens(const QList<QScreen*>& screens) {
    std::vector<Overlay> matched;
    matched.reserve(static_cast<std::size_t>(screens.size()));
    for (QScreen* screen : screens) {
        auto existing = std::find_if(overlays_.begin(), overlays_.end(), [screen](const Overlay& overlay) {
            return overlay.window != nullptr && overlay.screen == screen;
        });
        if (existing != overlays_.end()) {
            matched.push_back(std::move(*existing));
        } else {
            matched.push_back(Overlay{screen, makeOverlayWindow()});
        }
    }
    // The windows of displays that are gone are destroyed with the old list.
    overlays_.swap(matched);
}

void VorlixOverlayPresenter::applyOpacity(double opacity) {
    for (const Overlay& overlay : overlays_) {
        overlay.window->setWindowOpacity(opacity);
    }
}

void VorlixOverlayPresenter::fadeOutAndHide() {
    if (!isShowing() || isFadingOut()) {
        return;
    }
    // From wherever the fade-in got to: a hold of 0 may end it half way.
    const double from = overlays_.front().window->windowOpacity();
    fadeIn_.stop();
    fadeOut_.setStartValue(from);
    fadeOut_.setEndValue(0.0);
    fadeOut_.start();
}

void VorlixOverlayPresenter::releaseWindows() {
    hideTimer_.stop();
    fadeIn_.stop();
    fadeOut_.stop();
    overlays_.clear();
}

} // namespace vorlix
