#include "Vorlix/overlays/KeyPressOverlayView.h"

#include "Vorlix/overlays/DiscoOverlayView.h"
#include "Vorlix/overlays/WaveBackgroundView.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Above this many rows a fill of the painter's raster engine is shared out among helper
// threads, and waking them costs far more than the fill; a picture that tall is drawn in
// bands.
constexpr int bandRows = 80;

template <typename Draw>
void inBands(QPainter& painter, const QRectF& target, qreal ratio, const Draw& draw) {
    const int rows = std::max(1, static_cast<int>(bandRows / ratio));
    const QRect area = target.toAlignedRect();
    if (area.height() <= rows) {
        draw();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)));
        draw();
        painter.restore();
    }
}

// `colour` (premultiplied) times `coverage` out of 255, rounded as the painter does.
QRgb byteMultiply(QRgb colour, int coverage) {
    const auto channel = [coverage](int value) {
        const int product = value * coverage + 128;
        return (product + (product >> 8)) >> 8;
    };
    return qRgba(channel(qRed(colour)), channel(qGreen(colour)), channel(qBlue(colour)),
                 channel(qAlpha(colour)));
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
    // A running frame clock shows the change at its next frame, so a burst of keys between
    // two frames costs one paint; the last bubble gone, that frame clears its place and
    // stops the clock.
    if (!isAnimating()) {
        updateFrameClock();
        repaintCovered();
    }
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
    beneathKept_ = QRegion();
    shownFrame_ = {};
    updateFrameClock();
}

void KeyPressOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    beneathKept_ = QRegion();
    shownFrame_ = {};
    rings_.changed();
    for (RaySprite& ray : rays_) {
        ray.coverage.changed();
    }
}

void KeyPressOverlayView::updateFrameClock() {
    const bool moving = !manager_.keyEvents->isEmpty() && isVisible();
    if (!moving) {
        frameClock_.reset();
        shownFrame_ = {};
        return;
    }
    if (frameClock_ == nullptr) {
        frameClock_ = clock_->makeFrameTimer();
        frameClock_->start(intervalOfSeconds(frameInterval()), true, [this] { frame(); });
    }
}

double KeyPressOverlayView::frameInterval() const {
    // At the display's own pace; a display that gives none is taken as the usual 60 Hz.
    const QScreen* display = screen();
    const double rate = display != nullptr ? display->refreshRate() : 0.0;
    return rate >= 24.0 && rate <= 480.0 ? 1.0 / rate : frameSeconds;
}

void KeyPressOverlayView::frame() {
    repaintCovered(true);
    updateFrameClock();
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

void KeyPressOverlayView::repaintCovered(bool frame) {
    if (!isVisible()) {
        painted_ = {};
        return;
    }
    const QRegion covered = coveredRegion();
    const QRegion dirty = covered | painted_;
    painted_ = covered;
    if (dirty.isEmpty()) {
        return;
    }
    // One rectangle: every widget beneath then repaints under a plain rectangular clip,
    // which copies its kept pictures straight; under a clip of many rectangles the raster
    // engine hands each copy to helper threads. A crowd of bubbles covers its bounding
    // box nearly whole anyway.
    const QRect area = dirty.boundingRect();
    if (!frame) {
        update(area);
        freshPaint_ = true;
        return;
    }
    // What the window changed beneath since the last frame is painted first, as any
    // change is: under the bubbles as they stand, and kept for the frames after.
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
    if (!keepsPictureBeneath(area)) {
        // The whole layer at once where the window's picture can be read, so that the
        // frames after it find all of what lies beneath kept, wherever the bubbles go.
        update(windowPicture() != nullptr && !isWindow() ? rect() : area);
        freshPaint_ = true;
        return;
    }
    // Nothing beneath changed: the frame is the kept picture with the bubbles over it,
    // and the panels beneath are not painted again. An opaque layer is what keeps the
    // window from painting what lies under it. The kept picture goes back only where the
    // bubbles drew at the last frame or draw now: elsewhere in the rectangle the window's
    // picture still holds it.
    covering_ = true;
    coveringDirty_ = dirty;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    repaint(area);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    covering_ = false;
    coveringDirty_ = QRegion();
}

QImage* KeyPressOverlayView::windowPicture() const {
    // The raster backing stores of every desktop platform paint into one picture.
    QBackingStore* store = window() != nullptr ? window()->backingStore() : nullptr;
    QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* picture = static_cast<QImage*>(device);
    const bool usable =
        picture->format() == QImage::Format_RGB32 || picture->format() == QImage::Format_ARGB32_Premultiplied;
    return usable ? picture : nullptr;
}

bool KeyPressOverlayView::keepsPictureBeneath(const QRect& area) const {
    // A layer that is a window of its own has nothing beneath it but its last frame.
    return !isWindow() && !beneath_.isNull() && beneath_.devicePixelRatio() == devicePixelRatioF() &&
           (QRegion(area) - beneathKept_).isEmpty();
}

QRect KeyPressOverlayView::devicePixels(const QRect& rect) const {
    const qreal ratio = devicePixelRatioF();
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    return QRectF(QPointF(rect.topLeft() + origin) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect();
}

void KeyPressOverlayView::keepPictureBeneath(const QRegion& region) {
    const QImage* picture = windowPicture();
    if (picture == nullptr || manager_.keyEvents->isEmpty()) {
        // Kept only while bubbles fly; what was painted anew is no longer known.
        beneathKept_ -= region;
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * ratio).toSize();
    if (beneath_.size() != size || beneath_.format() != picture->format() ||
        beneath_.devicePixelRatio() != ratio) {
        beneath_ = QImage(size, picture->format());
        beneath_.setDevicePixelRatio(ratio);
        beneathKept_ = QRegion();
    }
    const QPoint origin = (QPointF(mapTo(window(), QPoint(0, 0))) * ratio).toPoint();
    for (const QRect& rect : region) {
        const QRect source = devicePixels(rect) & picture->rect();
        const QRect target = source.translated(-origin) & beneath_.rect();
        if (target.isEmpty()) {
            continue;
        }
        const auto bytes = static_cast<std::size_t>(target.width()) * 4;
        for (int row = 0; row < target.height(); ++row) {
            std::memcpy(beneath_.scanLine(target.top() + row) + static_cast<std::size_t>(target.left()) * 4,
                        picture->constScanLine(source.top() + row) +
                            static_cast<std::size_t>(source.left()) * 4,
                        bytes);
        }
    }
    beneathKept_ += region;
}

void KeyPressOverlayView::drawPictureBeneath(QImage& picture, const QRegion& region) {
    // Row by row into the window's picture: a copy of one format to the same needs no
    // painter, and a painter's copy of a tall area wakes its helper threads.
    const QPoint origin = (QPointF(mapTo(window(), QPoint(0, 0))) * devicePixelRatioF()).toPoint();
    for (const QRect& rect : region) {
        const QRect target = devicePixels(rect) & picture.rect();
        const QRect source = target.translated(-origin) & beneath_.rect();
        if (source.isEmpty()) {
            continue;
        }
        const auto bytes = static_cast<std::size_t>(source.width()) * 4;
        for (int row = 0; row < source.height(); ++row) {
            std::memcpy(picture.scanLine(source.top() + origin.y() + row) +
                            static_cast<std::size_t>(source.left() + origin.x()) * 4,
                        beneath_.constScanLine(source.top() + row) +
                            static_cast<std::size_t>(source.left()) * 4,
                        bytes);
        }
    }
}

void KeyPressOverlayView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only a paint into the window's own picture tells what lies beneath; a grab renders
    // elsewhere.
    QImage* picture = windowPicture();
    const bool intoWindow = picture != nullptr && painter.paintEngine() != nullptr &&
                            painter.paintEngine()->paintDevice() == picture;
    if (covering_ && intoWindow) {
        drawPictureBeneath(*picture, event->region() & coveringDirty_);
    } else if (intoWindow) {
        // The window has just painted what lies beneath here.
        keepPictureBeneath(event->region());
    }
    const qreal ratio = devicePixelRatioF();
    // A frame is the paint the frame clock or a change of the bubbles asked for; it covers
    // every bubble. A paint between two frames (something beneath changed) draws the
    // bubbles as the last frame showed them, its glow from the picture that frame kept: the
    // bubbles stay whole across the window, and the glow is not composed again for every
    // change beneath.
    const bool isFrame = intoWindow && (covering_ || freshPaint_);
    const bool betweenFrames =
        intoWindow && !isFrame && shownFrame_.kept && isAnimating() && shownFrame_.ratio == ratio;
    freshPaint_ = freshPaint_ && !intoWindow;
    const QList<KeyboardVisualizerManager::KeyEvent> events =
        betweenFrames ? shownFrame_.events : manager_.keyEvents.get();
    const double time = betweenFrames ? shownFrame_.time : now();

    if (static_cast<int>(events.size()) >= WaveBackgroundView::shownFromCount) {
        drawRings(painter, static_cast<int>(events.size()), ratio);
    }

    if (!events.isEmpty()) {
        if (betweenFrames) {
            softCanvas_.layScaled(painter, shownFrame_.glowAt, softScaled_, softDownscale, event->rect());
        } else if (intoWindow) {
            const std::optional<QPoint> glowAt =
                drawSoftLayer(painter, event->rect(), time, events, softCanvas_, softScaled_);
            // What a frame drew is what the paints until the next one draw; any other
            // paint has written over the kept glow.
            shownFrame_ = {};
            if (isFrame && glowAt.has_value()) {
                shownFrame_ = {true, time, events, *glowAt, ratio};
            }
        } else {
            // A grab leaves the window's kept glow alone.
            SoftDiscCanvas canvas;
            QImage scaled;
            drawSoftLayer(painter, event->rect(), time, events, canvas, scaled);
        }
        // Only the scaled bodies are smoothed: the hint sends even a plain copy of a picture
        // through the painter's slow path.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const KeyboardVisualizerManager::KeyEvent& keyEvent : events) {
            const auto bubble = bubbles_.constFind(keyEvent.id);
            if (bubble == bubbles_.constEnd()) {
                continue;
            }
            const KeyPressBubble::Motion motion = KeyPressBubble::motionAt(time - keyEvent.timestamp);
            inBands(painter, (*bubble)->bodyRect(motion, ratio), ratio,
                    [&] { (*bubble)->drawBody(painter, motion, ratio); });
        }
        painter.restore();
    }

    if (showsRays()) {
        drawRays(painter, ratio);
    }
}

void KeyPressOverlayView::drawRings(QPainter& painter, int count, qreal ratio) {
    const std::vector<WaveBackgroundView::Ring> rings = WaveBackgroundView::rings(size(), count);
    const int shown = std::min(count, static_cast<int>(rings.size()));
    if (shown != ringsShown_) {
        ringsShown_ = shown;
        rings_.changed();
    }
    QRectF bounds;
    for (int index = 0; index < shown; ++index) {
        bounds |= rings[static_cast<std::size_t>(index)].circle;
    }
    const double pen = WaveBackgroundView::lineWidth;
    const QRect area = bounds.adjusted(-pen, -pen, pen, pen).toAlignedRect();
    rings_.make(area.size(), ratio, [&](QPainter& picture) {
        picture.translate(-area.topLeft());
        WaveBackgroundView::drawWaves(picture, size(), shown);
    });
    inBands(painter, QRectF(area), ratio, [&] { painter.drawImage(area.topLeft(), rings_.picture()); });
}

std::optional<QPoint>
KeyPressOverlayView::drawSoftLayer(QPainter& painter, const QRect& dirty, double time,
                                   const QList<KeyboardVisualizerManager::KeyEvent>& events,
                                   SoftDiscCanvas& canvas, QImage& scaled) {
    // The blurred parts of every bubble, composed coarse and scaled up once.
    const QRect coarse(dirty.left() / softDownscale, dirty.top() / softDownscale,
                       dirty.right() / softDownscale - dirty.left() / softDownscale + 2,
                       dirty.bottom() / softDownscale - dirty.top() / softDownscale + 2);
    const QSize softSize(width() / softDownscale + 2, height() / softDownscale + 2);
    if (softLayer_.size() != softSize) {
        softLayer_ = QImage(softSize, QImage::Format_ARGB32_Premultiplied);
    }
    const QRect coarseArea = coarse & softLayer_.rect();
    canvas.reset(coarseArea);
    for (const KeyboardVisualizerManager::KeyEvent& keyEvent : events) {
        const auto bubble = bubbles_.constFind(keyEvent.id);
        if (bubble != bubbles_.constEnd()) {
            (*bubble)->drawSoft(canvas, KeyPressBubble::motionAt(time - keyEvent.timestamp), softDownscale);
        }
    }
    const QRectF target(coarseArea.left() * softDownscale, coarseArea.top() * softDownscale,
                        coarseArea.width() * softDownscale, coarseArea.height() * softDownscale);
    const qreal ratio = devicePixelRatioF();
    if (qFuzzyCompare(ratio, 1.0)) {
        // At one device pixel per point the canvas is scaled up straight into a picture
        // that the painter lays over unscaled.
        if (scaled.width() < target.width() || scaled.height() < target.height()) {
            scaled = QImage(softSize * softDownscale, QImage::Format_ARGB32_Premultiplied);
        }
        canvas.writeScaledTo(scaled, softDownscale);
        canvas.layScaled(painter, target.topLeft().toPoint(), scaled, softDownscale, target.toRect());
        return target.topLeft().toPoint();
    }
    canvas.writeTo(softLayer_);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    inBands(painter, target, ratio, [&] { painter.drawImage(target, softLayer_, QRectF(coarseArea)); });
    painter.restore();
    return std::nullopt;
}

void KeyPressOverlayView::drawRays(QPainter& painter, qreal ratio) {
    const std::vector<DiscoOverlayView::Ray> rays = DiscoOverlayView::rays(size(), manager_.currentHue);
    rays_.resize(rays.size());
    for (std::size_t index = 0; index < rays.size(); ++index) {
        if (!DiscoOverlayView::isDrawn(rays[index])) {
            continue;
        }
        const double reach = DiscoOverlayView::lineWidth;
        const QRect area = QRectF(rays[index].line.p1(), rays[index].line.p2())
                               .normalized()
                               .adjusted(-reach, -reach, reach, reach)
                               .toAlignedRect() &
                           rect();
        if (area.isEmpty()) {
            continue;
        }
        RaySprite& sprite = rays_[index];
        sprite.origin = area.topLeft();
        const bool drawn = sprite.coverage.make(area.size(), ratio, [&](QPainter& mask) {
            mask.setRenderHint(QPainter::Antialiasing);
            mask.translate(-area.topLeft());
            mask.setPen(QPen(Qt::white, DiscoOverlayView::lineWidth, Qt::SolidLine, Qt::FlatCap));
            mask.drawLine(rays[index].line);
        });
        const QImage& coverage = sprite.coverage.picture();
        if (drawn) {
            sprite.image = QImage(coverage.size(), QImage::Format_ARGB32_Premultiplied);
            sprite.image.fill(Qt::transparent);
            sprite.image.setDevicePixelRatio(ratio);
            sprite.columns.clear();
            for (int y = 0; y < coverage.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
                int first = 0;
                int last = coverage.width();
                while (first < last && qAlpha(line[first]) == 0) {
                    ++first;
                }
                while (last > first && qAlpha(line[last - 1]) == 0) {
                    --last;
                }
                sprite.columns.emplace_back(first, last);
            }
        }
        // What the painter's own blend of the pen's colour through the line's coverage gives.
        const QRgb colour = qPremultiply(rays[index].colour.rgba());
        for (int y = 0; y < sprite.image.height(); ++y) {
            const auto* covered = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
            auto* line = reinterpret_cast<QRgb*>(sprite.image.scanLine(y));
            const auto [first, last] = sprite.columns[static_cast<std::size_t>(y)];
            for (int x = first; x < last; ++x) {
                line[x] = byteMultiply(colour, qAlpha(covered[x]));
            }
        }
        painter.drawImage(sprite.origin, sprite.image);
    }
}

} // namespace vorlix
