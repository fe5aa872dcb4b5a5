#include "Vorlix/overlays/KeyPressOverlayView.h"

#include "Vorlix/overlays/DiscoOverlayView.h"
#include "Vorlix/overlays/WaveBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// Room around what is drawn, for the distance a bubble moves between the request of a
// frame and its painting.
constexpr int repaintMargin = 8;
// A ray's repaint area is the union of this many boxes along it.
constexpr int raySegments = 24;

QRect outward(const QRectF& rect) {
    return rect.toAlignedRect().adjusted(-repaintMargin, -repaintMargin, repaintMargin, repaintMargin);
}

} // namespace

KeyPressOverlayView::KeyPressOverlayView(KeyboardVisualizerManager& manager, std::shared_ptr<DeskClock> clock,
                                         QWidget* parent)
    : QWidget(parent), manager_(manager), clock_(std::move(clock)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&manager_, &KeyboardVisualizerManager::keyEventsChanged, this,
            &KeyPressOverlayView::keyEventsChanged);
    connect(&manager_, &KeyboardVisualizerManager::hueChanged, this, &KeyPressOverlayView::hueChanged);
    connect(&manager_, &KeyboardVisualizerManager::discoChanged, this, &KeyPressOverlayView::discoChanged);
    keyEventsChanged();
}

KeyPressOverlayView::~KeyPressOverlayView() = default;

QList<KeyPressOverlayView::BubbleFrame> KeyPressOverlayView::bubbleFrames() const {
    QList<BubbleFrame> frames;
    const double time = now();
    for (const KeyboardVisualizerManager::KeyEvent& event : manager_.keyEvents.get()) {
        const KeyPressBubble::Motion motion = KeyPressBubble::motionAt(time - event.timestamp);
        frames.push_back({event.id, event.key, event.color, KeyPressBubble(event).centreAt(motion), motion});
    }
    return frames;
}

bool KeyPressOverlayView::showsRings() const {
    return manager_.keyEvents->size() >= WaveBackgroundView::shownFromCount;
}

bool KeyPressOverlayView::showsRays() const {
    return manager_.isDiscoMode;
}

void KeyPressOverlayView::keyEventsChanged() {
    // A bubble keeps its drawing while others come and go; a gone one drops it.
    QHash<QUuid, std::shared_ptr<KeyPressBubble>> kept;
    for (const KeyboardVisualizerManager::KeyEvent& event : manager_.keyEvents.get()) {
        auto existing = bubbles_.constFind(event.id);
        kept.insert(event.id,
                    existing != bubbles_.constEnd() ? *existing : std::make_shared<KeyPressBubble>(event));
    }
    bubbles_ = std::move(kept);
    updateFrameClock();
    repaintCovered();
}

void KeyPressOverlayView::hueChanged() {
    // While bubbles move, the frame clock repaints the rays with them.
    if (manager_.isDiscoMode && !isAnimating()) {
        repaintCovered();
    }
}

void KeyPressOverlayView::discoChanged() {
    repaintCovered();
}

void KeyPressOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrameClock();
}

void KeyPressOverlayView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFrameClock();
}

void KeyPressOverlayView::updateFrameClock() {
    const bool moving = !manager_.keyEvents->isEmpty() && isVisible();
    if (!moving) {
        frameClock_.reset();
        return;
    }
    if (frameClock_ == nullptr) {
        frameClock_ = clock_->makeTimer();
        frameClock_->start(intervalOfSeconds(frameSeconds), true, [this] { frame(); });
    }
}

void KeyPressOverlayView::frame() {
    repaintCovered();
}

QRegion KeyPressOverlayView::coveredRegion() const {
    QRegion region;
    const QSizeF area = size();
    const double time = now();
    for (const KeyboardVisualizerManager::KeyEvent& event : manager_.keyEvents.get()) {
        const KeyPressBubble::Motion motion = KeyPressBubble::motionAt(time - event.timestamp);
        const double reach = KeyPressBubble::reach(motion);
        const QPointF centre = event.position - QPointF(0.0, motion.offset);
        region += outward(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach));
    }
    if (showsRings()) {
        for (const WaveBackgroundView::Ring& ring :
             WaveBackgroundView::rings(area, manager_.keyEvents->size())) {
            region += outward(ring.circle);
        }
    }
    if (showsRays()) {
        for (const DiscoOverlayView::Ray& ray : DiscoOverlayView::rays(area, manager_.currentHue)) {
            for (int segment = 0; segment < raySegments; ++segment) {
                const QLineF part(ray.line.pointAt(static_cast<double>(segment) / raySegments),
                                  ray.line.pointAt(static_cast<double>(segment + 1) / raySegments));
                region += outward(QRectF(part.p1(), part.p2()).normalized());
            }
        }
    }
    return region & rect();
}

void KeyPressOverlayView::repaintCovered() {
    if (!isVisible()) {
        painted_ = {};
        return;
    }
    const QRegion covered = coveredRegion();
    const QRegion dirty = covered | painted_;
    painted_ = covered;
    if (!dirty.isEmpty()) {
        update(dirty);
    }
}

void KeyPressOverlayView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QSizeF area = size();
    const QList<KeyboardVisualizerManager::KeyEvent>& events = manager_.keyEvents.get();
    const double time = now();

    if (showsRings()) {
        WaveBackgroundView::drawWaves(painter, area, static_cast<int>(events.size()));
    }

    if (!events.isEmpty()) {
        // The blurred parts of every bubble, drawn coarse and scaled up once.
        const QRect dirty = event->rect();
        const QRect coarse(dirty.left() / softDownscale, dirty.top() / softDownscale,
                           dirty.right() / softDownscale - dirty.left() / softDownscale + 2,
                           dirty.bottom() / softDownscale - dirty.top() / softDownscale + 2);
        const QSize softSize(width() / softDownscale + 2, height() / softDownscale + 2);
        if (softLayer_.size() != softSize) {
            softLayer_ = QImage(softSize, QImage::Format_ARGB32_Premultiplied);
        }
        const QRect coarseArea = coarse & softLayer_.rect();
        {
            QPainter soft(&softLayer_);
            soft.setCompositionMode(QPainter::CompositionMode_Source);
            soft.fillRect(coarseArea, Qt::transparent);
            soft.setCompositionMode(QPainter::CompositionMode_SourceOver);
            soft.setClipRect(coarseArea);
            soft.setRenderHint(QPainter::Antialiasing);
            soft.scale(1.0 / softDownscale, 1.0 / softDownscale);
            for (const KeyboardVisualizerManager::KeyEvent& keyEvent : events) {
                const auto bubble = bubbles_.constFind(keyEvent.id);
                if (bubble != bubbles_.constEnd()) {
                    (*bubble)->drawSoft(soft, KeyPressBubble::motionAt(time - keyEvent.timestamp));
                }
            }
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(coarseArea.left() * softDownscale, coarseArea.top() * softDownscale,
                            coarseArea.width() * softDownscale, coarseArea.height() * softDownscale);
        painter.drawImage(target, softLayer_, QRectF(coarseArea));
        painter.restore();

        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal ratio = devicePixelRatioF();
        for (const KeyboardVisualizerManager::KeyEvent& keyEvent : events) {
            const auto bubble = bubbles_.constFind(keyEvent.id);
            if (bubble != bubbles_.constEnd()) {
                (*bubble)->drawBody(painter, KeyPressBubble::motionAt(time - keyEvent.timestamp), ratio);
            }
        }
    }

    if (showsRays()) {
        DiscoOverlayView::drawRays(painter, area, manager_.currentHue);
    }
}

} // namespace vorlix
