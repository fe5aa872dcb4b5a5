/*
 * Paints a moving field of soft coloured blobs and hands the same picture to translucent layers
 * above as a backdrop. For each frame blobs() places ellipses from the clock's time,
 * renderPicture() paints them at reduced scale, blurs them and lays them on black, and
 * renderFrame() keeps the result under a new generation number. A timer from the animation clock
 * drives frames only while the widget moves and can be seen; once hidden, scrolled out or
 * minimised it stops, and a later paint or show starts it again.
 */
#include "SharedUI/MeshGradientBackground.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/SoftBlur.h"

#include <QLinearGradient>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <numbers>

namespace SharedUI {

const QColor MeshGradientBackground::baseColour = Qt::black;

// Four named colours, which the blobs take in turn.
QList<QColor> MeshGradientBackground::defaultColors() {
    return {namedColour(NamedColour::Purple), namedColour(NamedColour::Blue), namedColour(NamedColour::Cyan),
            namedColour(NamedColour::Green)};
}

MeshGradientBackground::MeshGradientBackground(QWidget* parent)
    : MeshGradientBackground(defaultColors(), defaultSpeed, parent) {}

MeshGradientBackground::MeshGradientBackground(QList<QColor> colors, double speed, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)), speed_(speed), clock_(AnimationClock::system()) {
    // Every pixel is painted: nothing beneath needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MeshGradientBackground::setAnimationClock(std::shared_ptr<AnimationClock> clock) {
    // A null clock falls back to the system clock; the old timer came from the old clock and is
    // dropped, and a frame is rendered at once with the new clock's time.
    clock_ = clock ? std::move(clock) : AnimationClock::system();
    timer_.reset();
    updateTimer();
    renderFrame();
}

QList<MeshGradientBackground::Blob> MeshGradientBackground::blobs(double timestamp, const QSizeF& size,
                                                                  const QList<QColor>& colors, double speed) {
    QList<Blob> result;
    if (colors.isEmpty()) {
        return result;
    }
    // Time is scaled by speed; an infinite or NaN product falls back to time 0, giving a still
    // frame instead of NaN coordinates.
    double t = timestamp * speed;
    if (!std::isfinite(t)) {
        t = 0.0;
    }
    const double w = size.width();
    const double h = size.height();
    for (int i = 0; i < blobCount; ++i) {
        // Each blob runs a quarter turn behind the previous one on the same path, so blobs 0 and 2
        // sit opposite each other across the centre.
        const double quarterTurns = i * std::numbers::pi / 2.0;
        // Horizontal and vertical motion run at different frequencies, tracing a Lissajous path
        // that stays within reach times the size of the middle.
        const QPointF centre(w / 2.0 + std::cos(t + quarterTurns) * w * reach,
                             h / 2.0 + std::sin(verticalFrequency * t + quarterTurns) * h * reach);
        const QSizeF extent(blobSize * w, blobSize * h);
        const QRectF ellipse(centre - QPointF(extent.width() / 2.0, extent.height() / 2.0), extent);
        // Colours repeat when there are fewer than blobs: with three colours blob 3 takes the
        // first again. The gradient runs from the centre to the ellipse's bottom-right corner.
        result.append(Blob{centre, ellipse, colors.at(i % colors.size()), centre,
                           centre + QPointF(extent.width() / 2.0, extent.height() / 2.0)});
    }
    return result;
}

QSize MeshGradientBackground::pictureSize(const QSize& size) {
    // Rounded up and at least one pixel: a 101-wide widget at a scale of 0.25 gives 26, a 0-wide
    // one gives 1.
    return {std::max(1, static_cast<int>(std::ceil(size.width() * renderScale))),
            std::max(1, static_cast<int>(std::ceil(size.height() * renderScale)))};
}

QImage MeshGradientBackground::renderPicture(double timestamp, const QSize& size, const QList<QColor>& colors,
                                             double speed) {
    const QSize pixels = pictureSize(size);
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The blobs are placed in widget coordinates; this scale maps them onto the smaller
        // canvas, with max guarding a zero size.
        painter.scale(static_cast<double>(pixels.width()) / std::max(1, size.width()),
                      static_cast<double>(pixels.height()) / std::max(1, size.height()));
        for (const Blob& blob : blobs(timestamp, QSizeF(size), colors, speed)) {
            QLinearGradient paint(blob.gradientStart, blob.gradientEnd);
            // Each blob fades from blobOpacity at its centre to transparent at its corner, along
            // one diagonal.
            paint.setColorAt(0.0, withOpacity(blob.colour, blobOpacity));
            paint.setColorAt(1.0, withOpacity(blob.colour, 0.0));
            painter.setBrush(paint);
            painter.drawEllipse(blob.ellipse);
        }
    }
    // The sigma shrinks with the canvas, so the blur spans as much of the widget as blurRadius
    // gives at full size.
    blurImage(canvas, blurSigma(blurRadius) * renderScale);
    // Laid over the opaque base colour in a format without alpha, so every pixel is opaque, as
    // WA_OpaquePaintEvent requires.
    QImage picture(pixels, QImage::Format_RGB32);
    picture.fill(baseColour);
    QPainter painter(&picture);
    painter.drawImage(0, 0, canvas);
    return picture;
}

QImage MeshGradientBackground::backdrop(const QRect& rect) const {
    if (frame_.isNull() || width() <= 0 || height() <= 0) {
        return {};
    }
    const double scaleX = static_cast<double>(frame_.width()) / width();
    const double scaleY = static_cast<double>(frame_.height()) / height();
    // Widget coordinates become frame pixels, floor for the origin and ceil for the size, at least
    // one pixel each way.
    const QRect inFrame(static_cast<int>(std::floor(rect.x() * scaleX)),
                        static_cast<int>(std::floor(rect.y() * scaleY)),
                        std::max(1, static_cast<int>(std::ceil(rect.width() * scaleX))),
                        std::max(1, static_cast<int>(std::ceil(rect.height() * scaleY))));
    // copy() fills what lies outside the frame with transparency.
    return frame_.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(inFrame);
}

bool MeshGradientBackground::moves() const {
    // Still when there are no colours or the speed is zero or not finite; the timer is then never
    // started.
    return !colors_.isEmpty() && speed_ != 0.0 && std::isfinite(speed_);
}

bool MeshGradientBackground::isSeen() const {
    // A minimised window counts as unseen even though the widget is still visible.
    if (!isVisible() || window()->isMinimized()) {
        return false;
    }
    // Scrolled out of view: nothing of it lies within every ancestor's bounds.
    QRect bounds = rect();
    for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget();
         widget = widget->parentWidget()) {
        // Each step moves the rectangle into the parent's coordinates and clips it to the parent.
        bounds.translate(widget->pos());
        bounds &= widget->parentWidget()->rect();
    }
    return !bounds.isEmpty();
}

void MeshGradientBackground::updateTimer() {
    if (!isSeen() || !moves()) {
        if (timer_) {
            timer_->stop();
        }
        return;
    }
    if (!timer_) {
        // Made lazily and reused; setAnimationClock drops it so the next one comes from the new
        // clock.
        timer_ = clock_->makeTimer();
    }
    if (!timer_->isActive()) {
        // Rounded up: at 60 frames per second 1059 / 60 gives 17 ms, so the rate stays at or below
        // the maximum.
        const auto interval =
            std::chrono::milliseconds((1000 + maximumFramesPerSecond - 1) / maximumFramesPerSecond);
        timer_->start(interval, [this] {
            // Out of sight the clock stops; the next paint or show starts it again.
            if (!isSeen()) {
                timer_->stop();
                return;
            }
            renderFrame();
            update();
        });
    }
}

void MeshGradientBackground::renderFrame() {
    // A zero size renders nothing and keeps the old frame and generation.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    frameTimestamp_ = clock_->referenceDateSeconds();
    frame_ = renderPicture(frameTimestamp_, size(), colors_, speed_);
    // The new generation tells materials above to rebuild their blurred copy.
    ++generation_;
}

void MeshGradientBackground::paintEvent(QPaintEvent*) {
    // Painted while its clock stands: back in sight (scrolled back, its window restored).
    const bool resumes = !isAnimating() && moves() && isSeen();
    // Also renders when there is no frame yet or the frame no longer matches the widget's size.
    if (resumes || frame_.isNull() || frame_.size() != pictureSize(size())) {
        renderFrame();
    }
    if (resumes) {
        updateTimer();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn stretched over the whole widget with smoothing, since the frame is smaller than the
    // widget.
    painter.drawImage(rect(), frame_);
}

void MeshGradientBackground::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rendered before the timer starts, so the first paint after showing uses a current frame.
    renderFrame();
    updateTimer();
}

void MeshGradientBackground::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The widget is now invisible, so updateTimer stops the timer.
    updateTimer();
}

void MeshGradientBackground::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Renders at the new size; the new generation makes materials above fetch again.
    renderFrame();
}

} // namespace SharedUI
