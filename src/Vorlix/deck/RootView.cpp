/*
 * Builds the window's content: a stacked area holding the setup screen or the deck, with two
 * click-through overlay layers kept above it. The constructor uses the environment's two checks to
 * pick the first screen. When setup reports it is done, showDeck makes the deck, grows the window
 * and cross-fades from setup to deck, then deletes the setup screen. placeLayers re-lays the
 * overlays after each resize, layer swap and disco change, and non-spontaneous show and hide
 * events start and stop the visualizer's key monitoring.
 */
#include "Vorlix/deck/RootView.h"

#include "Vorlix/deck/VorlixAppEnvironment.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/overlays/KeyPressOverlayView.h"
#include "Vorlix/overlays/LightBarView.h"
#include "Vorlix/setup/VorlixSetupView.h"

#include <QGraphicsOpacityEffect>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace vorlix {

namespace {

// Fades `widget` from `from` to `to` opacity over the swap; `done` runs at the end, after
// the widget has lost its effect (it paints directly again).
void fade(QWidget* widget, double from, double to, std::function<void()> done) {
    // The effect and the animation are both children of the widget, so they go away with it;
    // setGraphicsEffect replaces, and deletes, any effect the widget already had.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(widget);
    animation->setDuration(RootView::swapMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    // The widget is the connection's context, so if the widget is destroyed mid-fade, `done` never
    // runs.
    QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, done = std::move(done)] {
        // Clearing the effect deletes it and ends the offscreen pass that the opacity effect
        // needs.
        widget->setGraphicsEffect(nullptr);
        if (done) {
            done();
        }
    });
    // DeleteWhenStopped frees the animation once it finishes.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

RootView::Environment RootView::Environment::system() {
    Environment environment;
    environment.readSetupSeen = [] {
        return QSettings().value(VorlixSetupView::setupSeenKey, false).toBool();
    };
    environment.ytDlpFound = [] { return ytdlpQuickCheck(ytDlpSearchPaths()); };
    environment.deckEnvironment = appEnvironment;
    environment.setupServices = VorlixSetupController::Services::system;
    environment.visualizer = &KeyboardVisualizerManager::shared();
    return environment;
}

RootView::RootView(Environment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setWindowTitle(title);
    setPalette(Color::deskPalette());
    // Both are asked, always: the answer is their union, decided once for this window.
    const bool seen = environment_.readSetupSeen ? environment_.readSetupSeen() : false;
    const bool found = environment_.ytDlpFound ? environment_.ytDlpFound() : false;
    setupDone_ = seen || found;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    screens_ = new QWidget;
    auto* stack = new QStackedLayout(screens_);
    // Both screens show during the cross-fade.
    stack->setStackingMode(QStackedLayout::StackAll);
    layout->addWidget(screens_);

    if (setupDone_) {
        // At construction there is nothing to fade from, so the deck simply becomes the only
        // screen.
        showDeck(false);
    } else {
        // Falls back to the system services when the environment supplies none.
        setup_ = new VorlixSetupView(environment_.setupServices ? environment_.setupServices()
                                                                : VorlixSetupController::Services::system());
        stack->addWidget(setup_);
        // The setupDone_ guard makes a repeated setupDone signal harmless, so only one deck is
        // ever made.
        connect(setup_, &VorlixSetupView::setupDone, this, [this] {
            if (!setupDone_) {
                setupDone_ = true;
                showDeck(true);
            }
        });
    }
    if (environment_.visualizer != nullptr) {
        connect(environment_.visualizer, &KeyboardVisualizerManager::discoChanged, this,
                &RootView::placeLayers);
        // The overlays exist only with a visualizer; each setter also places its layer.
        setLightBar(new LightBarView(*environment_.visualizer));
        setKeyPressLayer(
            new KeyPressOverlayView(*environment_.visualizer, environment_.visualizer->sharedClock()));
    }
}

RootView::~RootView() {
    if (environment_.visualizer != nullptr) {
        // Stops monitoring even when the view goes away without being hidden first.
        environment_.visualizer->stopMonitoring();
    }
}

VorlixDeckView* RootView::deckView() const {
    return deck_;
}

VorlixSetupView* RootView::setupView() const {
    return setup_;
}

bool RootView::ytdlpQuickCheck(const QStringList& paths) {
    return !resolveYtDlp(paths).isEmpty();
}

QSize RootView::initialWindowSize(const QSize& screenSize, const QSize& available) {
    // Example: the default 1100 × 860 grown to the deck's 1100 × 950 gives 1100 × 950; with 1440 ×
    // 900 available, this becomes 1100 × 900.
    return QSize(defaultWidth, defaultHeight).expandedTo(screenSize).boundedTo(available);
}

QSize RootView::initialWindowSize(const QSize& available) const {
    // The deck wins over the setup screen. With neither, the null QSize (-1 × -1) leaves the
    // default size unchanged after expandedTo.
    const QSize screenSize = deck_ != nullptr    ? deck_->sizeHint()
                             : setup_ != nullptr ? setup_->minimumSizeHint()
                                                 : QSize();
    return initialWindowSize(screenSize, available);
}

QSize RootView::roomOn(const QScreen& screen, const QSize& frame) {
    // Example: 1440 × 875 available less a 0 × 28 frame leaves 1440 × 847.
    return screen.availableSize() - frame;
}

void RootView::showDeck(bool crossFade) {
    // The constructor made a QStackedLayout on screens_, so this cast holds.
    auto* stack = static_cast<QStackedLayout*>(screens_->layout());
    deck_ = new VorlixDeckView(environment_.deckEnvironment ? environment_.deckEnvironment()
                                                            : VorlixViewModel::Environment::system());
    stack->addWidget(deck_);
    stack->setCurrentWidget(deck_);
    // With no cross-fade, or no setup screen to fade from, the deck just becomes the current
    // screen.
    if (!crossFade || setup_ == nullptr) {
        return;
    }
    // The window is grown before the fades start, so the deck fades in at its final size.
    growToTheDeck();
    // Guarded copy: the closure sees null if the setup screen is destroyed before the fade ends.
    // setup_ also reads null once deleteLater has run.
    QPointer<VorlixSetupView> leaving = setup_;
    fade(deck_, 0.0, 1.0, {});
    fade(leaving, 1.0, 0.0, [leaving] {
        if (leaving != nullptr) {
            leaving->deleteLater();
        }
    });
}

void RootView::growToTheDeck() {
    QWidget* window = this->window();
    const QScreen* screen = window->screen();
    // A hidden window, or one without a screen, is left as it is.
    if (!window->isVisible() || screen == nullptr) {
        return;
    }
    // Frame is the size the window manager's decoration adds; for example, 0 × 28 for a title bar
    // only.
    const QSize frame = window->frameGeometry().size() - window->size();
    // expandedTo keeps the window from ever shrinking here.
    const QSize size = initialWindowSize(roomOn(*screen, frame)).expandedTo(window->size());
    if (size == window->size()) {
        return;
    }
    // Grown downwards and to the right, then moved back onto the display where it would
    // reach past it.
    const QRect room = screen->availableGeometry();
    QRect placed(window->frameGeometry().topLeft(), size + frame);
    // Right and bottom are clamped first and left and top last, so a window larger than the room
    // keeps its top-left on the display. Example: left 900 and width 1100 against a right edge of
    // 1439 moves it to left 340.
    placed.moveRight(std::min(placed.right(), room.right()));
    placed.moveBottom(std::min(placed.bottom(), room.bottom()));
    placed.moveLeft(std::max(placed.left(), room.left()));
    placed.moveTop(std::max(placed.top(), room.top()));
    // resize takes the client size, while the position is the frame's.
    window->resize(size);
    window->move(placed.topLeft());
}

void RootView::setLightBar(QWidget* lightBar) {
    // Replacing a layer deletes the old one; a layer already destroyed reads null, so nothing is
    // deleted twice.
    delete lightBar_;
    lightBar_ = lightBar;
    if (lightBar_ != nullptr) {
        lightBar_->setParent(this);
        // Clicks pass through to the screens beneath.
        lightBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
        lightBar_->show();
    }
    placeLayers();
}

void RootView::setKeyPressLayer(QWidget* layer) {
    delete keyPressLayer_;
    keyPressLayer_ = layer;
    if (keyPressLayer_ != nullptr) {
        keyPressLayer_->setParent(this);
        keyPressLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);
        keyPressLayer_->show();
    }
    placeLayers();
}

void RootView::placeLayers() {
    if (lightBar_ != nullptr) {
        const bool disco = environment_.visualizer != nullptr && environment_.visualizer->isDiscoMode;
        // A bar that says how far its glow hangs below it gets that room too.
        const QSize hint = lightBar_->sizeHint();
        // A positive size hint wins; with a hint height of 0, disco mode gives 12 pixels and
        // otherwise 6.
        const int barHeight = hint.height() > 0 ? hint.height()
                              : disco           ? discoLightBarHeight
                                                : lightBarHeight;
        lightBar_->setGeometry(0, 0, width(), barHeight);
        // Raising keeps each layer above screens_. The key-press layer is raised last, so the
        // bubbles lie over the light bar.
        lightBar_->raise();
    }
    if (keyPressLayer_ != nullptr) {
        keyPressLayer_->setGeometry(rect());
        keyPressLayer_->raise();
    }
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Overlays are sized from width() and rect(), so they are laid again after every resize.
    placeLayers();
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on un-minimising; only Qt's own
    // show and hide start or stop monitoring.
    if (!event->spontaneous() && environment_.visualizer != nullptr) {
        environment_.visualizer->startMonitoring();
    }
}

void RootView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && environment_.visualizer != nullptr) {
        environment_.visualizer->stopMonitoring();
    }
}

} // namespace vorlix
