/*
 * Draws a thin progress groove with a cyan-to-pink fill and a glowing white knob, and turns
 * left-button presses and drags into seekRequested fractions. setProgress stores a new target;
 * when the jump is large enough to see and no drag is running, it starts a 0-to-1 slide. During
 * the slide, shownFill interpolates linearly and shownKnob along an in-out curve, both from where
 * they were drawn when the change arrived. A separate hover animation grows the knob and its glow
 * while the pointer is over the bar, and hoveringChanged announces each change. dragging_, set on
 * press and cleared on left release, only keeps setProgress from sliding.
 */
#include "Vorlix/deck/TrackSeekBar.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

double easeInOut(double progress) {
    // The curve is built once and shared by every bar.
    static const QEasingCurve curve(QEasingCurve::InOutQuad);
    return curve.valueForProgress(progress);
}

} // namespace

TrackSeekBar::TrackSeekBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With mouse tracking on, moves with no button held also arrive; mouseMoveEvent ignores them.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    slide_.setDuration(slideMilliseconds);
    // The slide carries only elapsed time as 0..1, linear by default; fill and knob each apply
    // their own curve to it.
    slide_.setStartValue(0.0);
    slide_.setEndValue(1.0);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The repaint on finish draws the resting position, since shownFill and shownKnob return the
    // target once the slide has stopped.
    connect(&slide_, &QVariantAnimation::finished, this, [this] { update(); });
    hover_.setDuration(hoverMilliseconds);
    hover_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Setting up the next run announces values too; only a running one moves the knob.
        if (hover_.state() != QAbstractAnimation::Running) {
            return;
        }
        hoverAmount_ = value.toDouble();
        update();
    });
}

void TrackSeekBar::setProgress(double progress) {
    // NaN never equals itself, so without the second test every NaN update would restart the
    // slide.
    if (progress == progress_ || (std::isnan(progress) && std::isnan(progress_))) {
        return;
    }
    // Both positions are read before progress_ changes and the slide stops, because both depend on
    // those.
    const double fill = shownFill();
    const double knob = shownKnob();
    progress_ = progress;
    slide_.stop();
    // A drag puts the knob under the pointer; a hidden bar has nothing to smooth, and a step
    // of less than a pixel (a long track's clock tick) would repaint at frame rate unseen.
    const double pixels = std::max(std::fabs(fill - target()), std::fabs(knob - target())) * width();
    // Example: moving from 0.20 to 0.21 on a 300-pixel bar is 3 pixels, which is compared with
    // minimumSlidePixels.
    if (!dragging_ && isVisible() && pixels >= minimumSlidePixels) {
        fillFrom_ = fill;
        knobFrom_ = knob;
        slide_.start();
    }
    update();
}

double TrackSeekBar::target() const {
    // NaN reads as 0, and values outside the range are clamped, so 1.3 draws as full.
    return std::isnan(progress_) ? 0.0 : std::clamp(progress_, 0.0, 1.0);
}

double TrackSeekBar::shownFill() const {
    if (slide_.state() != QAbstractAnimation::Running) {
        return target();
    }
    const double time = slide_.currentValue().toDouble();
    return fillFrom_ + (target() - fillFrom_) * time;
}

double TrackSeekBar::shownKnob() const {
    if (slide_.state() != QAbstractAnimation::Running) {
        return target();
    }
    const double time = slide_.currentValue().toDouble();
    return knobFrom_ + (target() - knobFrom_) * easeInOut(time);
}

qreal TrackSeekBar::shownKnobDiameter() const {
    // A hoverAmount_ of 0.5 gives the diameter halfway between the resting and the hover size.
    return knobDiameter + (hoverKnobDiameter - knobDiameter) * hoverAmount_;
}

bool TrackSeekBar::isMoving() const {
    return slide_.state() == QAbstractAnimation::Running || hover_.state() == QAbstractAnimation::Running;
}

void TrackSeekBar::setOpacity(qreal opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

double TrackSeekBar::fractionAt(qreal x, qreal width) {
    // !(width > 0) also rejects a NaN width and avoids dividing by zero.
    if (!(width > 0.0) || std::isnan(x)) {
        return 0.0;
    }
    // Example: x 75 on a 300-pixel bar gives 0.25; x -10 gives 0.
    return std::clamp(static_cast<double>(x / width), 0.0, 1.0);
}

QPointF TrackSeekBar::knobCentre() const {
    return {width() * shownKnob(), height() / 2.0};
}

void TrackSeekBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity_);
    const qreal middle = height() / 2.0;
    const QRectF groove(0, middle - grooveHeight / 2.0, width(), grooveHeight);
    painter.setBrush(Color::named(NamedColor::gray, 0.2));
    painter.drawRoundedRect(groove, 2, 2);

    const qreal fill = width() * shownFill();
    // At zero fill there is nothing to draw, and a gradient of zero length is skipped.
    if (fill > 0.0) {
        QLinearGradient gradient(0, 0, fill, 0);
        gradient.setColorAt(0, Color::named(NamedColor::cyan));
        gradient.setColorAt(1, Color::named(NamedColor::pink));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(0, groove.top(), fill, grooveHeight), 2, 2);
    }

    const qreal diameter = shownKnobDiameter();
    const QPointF centre = knobCentre();
    const QRectF knob(centre.x() - diameter / 2.0, centre.y() - diameter / 2.0, diameter, diameter);
    GlowSprites::shared().drawRoundedRect(painter, knob, diameter / 2.0, Color::named(NamedColor::cyan, 0.8),
                                          glowRadius + (hoverGlowRadius - glowRadius) * hoverAmount_);
    painter.setBrush(Color::named(NamedColor::white));
    painter.drawEllipse(knob);
}

void TrackSeekBar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void TrackSeekBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void TrackSeekBar::setHovering(bool hovering) {
    if (hovering != hovering_) {
        hovering_ = hovering;
        hover_.stop();
        // Starting from the current hoverAmount_ lets a reversal halfway through continue from
        // where the knob is now.
        hover_.setStartValue(hoverAmount_);
        hover_.setEndValue(hovering ? 1.0 : 0.0);
        hover_.start();
        emit hoveringChanged(hovering);
    }
}

void TrackSeekBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    // The press seeks immediately, not just on the first move.
    emit seekRequested(fractionAt(event->position().x(), width()));
}

void TrackSeekBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void TrackSeekBar::mouseMoveEvent(QMouseEvent* event) {
    // Moves without the left button held, which mouse tracking delivers, do not seek.
    if ((event->buttons() & Qt::LeftButton) == 0) {
        return;
    }
    emit seekRequested(fractionAt(event->position().x(), width()));
}

} // namespace vorlix
