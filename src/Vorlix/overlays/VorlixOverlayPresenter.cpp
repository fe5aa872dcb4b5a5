#include "Vorlix/overlays/VorlixOverlayPresenter.h"

#include "Vorlix/overlays/OverlayCompositing.h"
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

std::chrono::nanoseconds holdInterval(quint64 holdNanoseconds) {
    // Rounded up to whole milliseconds, so the flash never leaves before its hold; QTimer
    // counts in int milliseconds.
    const quint64 milliseconds = holdNanoseconds / 1'000'000 + (holdNanoseconds % 1'000'000 != 0 ? 1 : 0);
    return std::chrono::milliseconds(
        std::min<quint64>(milliseconds, static_cast<quint64>(std::numeric_limits<int>::max())));
}

std::unique_ptr<VorlixPerformModeOverlayView>
makeOverlayWindow(VorlixPerformModeOverlayView::Backdrop backdrop) {
    auto window = std::make_unique<VorlixPerformModeOverlayView>(backdrop);
    configureOverlayWindow(*window, backdrop == VorlixPerformModeOverlayView::Backdrop::dimmedDisplay);
    return window;
}

} // namespace

VorlixOverlayPresenter& VorlixOverlayPresenter::shared() {
    static VorlixOverlayPresenter presenter;
    return presenter;
}

VorlixOverlayPresenter::VorlixOverlayPresenter() {
    setClock(nullptr);
    fadeIn_.setEasingCurve(defaultTimingCurve());
    fadeIn_.setDuration(fadeInMilliseconds);
    connect(&fadeIn_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyOpacity(value.toDouble()); });
    // A spline curve may stop a hair short of its end value.
    connect(&fadeIn_, &QVariantAnimation::finished, this, [this] { applyOpacity(1.0); });

    // Widgets must go while the application still exists; this presenter outlives it.
    qAddPostRoutine([] { shared().releaseWindows(); });
}

VorlixOverlayPresenter::~VorlixOverlayPresenter() = default;

void VorlixOverlayPresenter::flash(const QString& title, const QString& subtitle, double meter,
                                   const QString& keyCaption, quint64 holdNanoseconds) {
    Q_ASSERT(QThread::currentThread() == thread());
    hideTimer_->stop();
    fadeIn_.stop();
    retiredFades_.clear();
    lastFlash_ = Flash{title, subtitle, meter, keyCaption, holdNanoseconds};

    // With no display the shown windows go at once, and nothing is left to hide later.
    const QList<QScreen*> screens = currentScreens();
    decideBackdrops(screens);
    takeWindowsFor(screens);
    if (screens.isEmpty()) {
        emit flashed(title, subtitle, meter, keyCaption);
        return;
    }
    for (const Overlay& overlay : overlays_) {
        placeAndFill(overlay, title, subtitle, meter, keyCaption);
        VorlixPerformModeOverlayView* window = overlay.window.get();
        window->setWindowOpacity(0.0);
        window->stopShowingUnseen();
        // Above whatever opened since, and above the windows of a flash still fading out.
        if (window->isVisible()) {
            window->raise();
        } else {
            window->show();
        }
    }
    fadeIn_.setStartValue(0.0);
    fadeIn_.setEndValue(1.0);
    fadeIn_.start();
    hideTimer_->start(holdInterval(holdNanoseconds), false, [this] { fadeOutAndHide(); });
    emit flashed(title, subtitle, meter, keyCaption);
}

void VorlixOverlayPresenter::dismissAll() {
    hideTimer_->stop();
    fadeOutAndHide();
}

void VorlixOverlayPresenter::prepare() {
    const QList<QScreen*> screens = currentScreens();
    if (screens.isEmpty()) {
        return;
    }
    decideBackdrops(screens);
    dropSparesOutside(screens);
    for (QScreen* screen : screens) {
        const Backdrop backdrop = backdrops_.value(screen);
        const auto ready = [screen, backdrop](const Overlay& overlay) {
            return overlay.screen == screen && overlay.window->backdrop() == backdrop;
        };
        if (std::any_of(overlays_.begin(), overlays_.end(), ready) ||
            std::any_of(spares_.begin(), spares_.end(), ready)) {
            continue;
        }
        Overlay overlay{screen, makeOverlayWindow(backdrop)};
        // A pad hit is the most common first flash; its texts are then drawn already.
        placeAndFill(overlay, QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                     QStringLiteral("1"));
        // Asking for the window's id makes its window in the window system, unshown.
        static_cast<void>(overlay.window->winId());
        overlay.window->prepareContent();
        // Its first map is then paid now too: under a compositor it costs several times a
        // later one. Only where the flash blends with the display, so that a transparent
        // window shows nothing; offscreen there is no window system to map in.
        if (backdrop == Backdrop::dimmedDisplay && QGuiApplication::platformName() == QLatin1String("xcb")) {
            overlay.window->showUnseen();
        }
        spares_.push_back(std::move(overlay));
    }
}

QList<VorlixPerformModeOverlayView*> VorlixOverlayPresenter::windows() const {
    QList<VorlixPerformModeOverlayView*> result;
    for (const Overlay& overlay : overlays_) {
        result.push_back(overlay.window.get());
    }
    return result;
}

QList<VorlixPerformModeOverlayView*> VorlixOverlayPresenter::fadingWindows() const {
    QList<VorlixPerformModeOverlayView*> result;
    for (const FadingFlash& fading : fadingFlashes_) {
        for (const Overlay& overlay : fading.overlays) {
            result.push_back(overlay.window.get());
        }
    }
    return result;
}

bool VorlixOverlayPresenter::isShowing() const {
    return !fadingFlashes_.empty() ||
           std::any_of(overlays_.begin(), overlays_.end(),
                       [](const Overlay& overlay) { return overlay.window->isVisible(); });
}

void VorlixOverlayPresenter::setScreenSource(ScreenSource source) {
    screenSource_ = std::move(source);
}

void VorlixOverlayPresenter::setClock(std::shared_ptr<DeskClock> clock) {
    const bool holding = hideTimer_ != nullptr && hideTimer_->isActive();
    clock_ = clock ? std::move(clock) : std::make_shared<SystemDeskClock>();
    hideTimer_ = clock_->makeTimer();
    if (holding) {
        fadeOutAndHide();
    }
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

void VorlixOverlayPresenter::decideBackdrops(const QList<QScreen*>& screens) {
    // Asked display by display: one X display can hold a composited screen beside one
    // without a compositor. A display no longer there keeps no decision.
    QHash<const QScreen*, Backdrop> decided;
    for (QScreen* screen : screens) {
        decided.insert(screen,
                       OverlayCompositing::isActive(screen) ? Backdrop::dimmedDisplay : Backdrop::card);
    }
    if (!screens.isEmpty()) {
        backdrops_.swap(decided);
    }
}

std::unique_ptr<VorlixPerformModeOverlayView> VorlixOverlayPresenter::takeSpare(QScreen* screen,
                                                                                Backdrop backdrop) {
    auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const Overlay& overlay) {
        return overlay.screen == screen && overlay.window->backdrop() == backdrop;
    });
    if (spare == spares_.end()) {
        return makeOverlayWindow(backdrop);
    }
    std::unique_ptr<VorlixPerformModeOverlayView> window = std::move(spare->window);
    spares_.erase(spare);
    return window;
}

void VorlixOverlayPresenter::takeWindowsFor(const QList<QScreen*>& screens) {
    std::vector<Overlay> taken;
    taken.reserve(static_cast<std::size_t>(screens.size()));
    for (QScreen* screen : screens) {
        const Backdrop backdrop = backdrops_.value(screen);
        // The shown window of a display is taken over at once; it fades in again.
        auto shown = std::find_if(overlays_.begin(), overlays_.end(), [&](const Overlay& overlay) {
            return overlay.window != nullptr && overlay.screen == screen &&
                   overlay.window->backdrop() == backdrop;
        });
        if (shown != overlays_.end()) {
            taken.push_back(std::move(*shown));
        } else {
            taken.push_back(Overlay{screen, takeSpare(screen, backdrop)});
        }
    }
    // What is left of the flash before vanishes at once, without a fade.
    for (Overlay& left : overlays_) {
        if (left.window != nullptr) {
            keepAsSpare(std::move(left));
        }
    }
    overlays_.swap(taken);
    dropSparesOutside(screens);
}

void VorlixOverlayPresenter::placeAndFill(const Overlay& overlay, const QString& title,
                                          const QString& subtitle, double meter, const QString& keyCaption) {
    VorlixPerformModeOverlayView* window = overlay.window.get();
    if (window->screen() != overlay.screen) {
        window->setScreen(overlay.screen);
    }
    window->setContent(title, subtitle, meter, keyCaption);
    // The whole display, panels and docks included; or a card around the content.
    const QRect display = overlay.screen->geometry();
    const QRect frame = window->backdrop() == Backdrop::dimmedDisplay
                            ? display
                            : centredCard(display, window->cardSize(display.size()));
    if (window->geometry() != frame) {
        window->setGeometry(frame);
    }
}

void VorlixOverlayPresenter::applyOpacity(double opacity) {
    for (const Overlay& overlay : overlays_) {
        overlay.window->setWindowOpacity(opacity);
    }
}

void VorlixOverlayPresenter::fadeOutAndHide() {
    const bool shown = std::any_of(overlays_.begin(), overlays_.end(),
                                   [](const Overlay& overlay) { return overlay.window->isVisible(); });
    if (!shown) {
        return;
    }
    // From wherever the fade-in got to: a hold of 0 may end it half way.
    const double from = overlays_.front().window->windowOpacity();
    fadeIn_.stop();
    // The windows leave the flash at once, so that a flash during the fade neither
    // stops it nor takes them over.
    retiredFades_.clear();
    FadingFlash& fading = fadingFlashes_.emplace_back();
    fading.overlays.swap(overlays_);
    fading.fade = std::make_unique<QVariantAnimation>();
    QVariantAnimation* fade = fading.fade.get();
    fade->setEasingCurve(defaultTimingCurve());
    fade->setDuration(fadeOutMilliseconds);
    fade->setStartValue(from);
    fade->setEndValue(0.0);
    FadingFlash* const fadingFlash = &fading;
    connect(fade, &QVariantAnimation::valueChanged, this, [fadingFlash](const QVariant& value) {
        for (const Overlay& overlay : fadingFlash->overlays) {
            overlay.window->setWindowOpacity(value.toDouble());
        }
    });
    connect(fade, &QVariantAnimation::finished, this, [this, fadingFlash] { finishFade(fadingFlash); });
    fade->start();
}

void VorlixOverlayPresenter::finishFade(FadingFlash* fading) {
    auto entry = std::find_if(fadingFlashes_.begin(), fadingFlashes_.end(),
                              [fading](const FadingFlash& candidate) { return &candidate == fading; });
    if (entry == fadingFlashes_.end()) {
        return;
    }
    for (Overlay& overlay : entry->overlays) {
        overlay.window->setWindowOpacity(0.0);
        keepAsSpare(std::move(overlay));
    }
    // Called from the animation's own signal: it is kept until that has returned.
    retiredFades_.push_back(std::move(entry->fade));
    fadingFlashes_.erase(entry);
}

void VorlixOverlayPresenter::keepAsSpare(Overlay overlay) {
    overlay.window->hide();
    const auto decided = backdrops_.constFind(overlay.screen.data());
    const bool wanted = overlay.screen != nullptr && decided != backdrops_.constEnd() &&
                        overlay.window->backdrop() == *decided &&
                        std::none_of(spares_.begin(), spares_.end(),
                                     [&](const Overlay& spare) { return spare.screen == overlay.screen; });
    if (wanted) {
        spares_.push_back(std::move(overlay));
    }
    // Otherwise the window goes with `overlay`.
}

void VorlixOverlayPresenter::dropSparesOutside(const QList<QScreen*>& screens) {
    std::erase_if(spares_, [&](const Overlay& spare) {
        return spare.screen == nullptr || !screens.contains(spare.screen.data()) ||
               spare.window->backdrop() != backdrops_.value(spare.screen.data());
    });
}

void VorlixOverlayPresenter::releaseWindows() {
    hideTimer_->stop();
    fadeIn_.stop();
    fadingFlashes_.clear();
    retiredFades_.clear();
    overlays_.clear();
    spares_.clear();
}

} // namespace vorlix
