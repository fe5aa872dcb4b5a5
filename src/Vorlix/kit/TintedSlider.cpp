/*
 * A horizontal slider widget that paints a tinted track and a knob for a double value and turns
 * mouse presses and drags into snapped values. A pointer x position becomes a track fraction, then
 * a value through valueAt(); fractionFor() and knobCentre() go the other way for painting and hit
 * tests. setValue() only repaints, while moveTo() is the single place that stores a user's value,
 * repaints and emits valueMoved(). A press records dragging_, grabOffset_ and lastPointerX_, and
 * each later move or release reads them.
 */
#include "Vorlix/kit/TintedSlider.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vorlix {

// The maximum is raised to the minimum and a negative step becomes 0, so the range is never
// inverted and the step grid never runs backwards; the knob starts at the minimum.
TintedSlider::TintedSlider(double minimum, double maximum, double step, const QColor& tint, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(std::max(minimum, maximum)), step_(std::max(0.0, step)),
      tint_(tint), value_(minimum) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TintedSlider::setValue(double value) {
    // NaN never equals itself, so a second NaN would otherwise count as a change.
    if (value == value_ || (std::isnan(value) && std::isnan(value_))) {
        return;
    }
    // Values past the same end map to the same fraction; for example 150 and 200 on 0…100 both
    // give 1, so no repaint is needed.
    const bool moves = fractionFor(value) != fractionFor(value_);
    value_ = value;
    if (moves) {
        update();
    }
}

double TintedSlider::fractionFor(double value) const {
    // An empty range (maximum equal to minimum) would divide by zero, so it and NaN rest the knob
    // at the left end.
    if (!(maximum_ > minimum_) || std::isnan(value)) {
        return 0.0;
    }
    return std::clamp((value - minimum_) / (maximum_ - minimum_), 0.0, 1.0);
}

double TintedSlider::valueAt(double fraction) const {
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    double value = minimum_ + clamped * (maximum_ - minimum_);
    if (step_ > 0.0) {
        value = minimum_ + std::round((value - minimum_) / step_) * step_;
        // Whole steps from the minimum, written without the binary noise of repeated sums.
        const double decimals = std::max(0.0, std::ceil(-std::log10(step_)) + 1.0);
        // The digit count is one past the step's first significant place: step 0.1 gives ceil(1) +
        // 1 = 2 and scale 100, so 0.30000000000000004 becomes 0.3; step 5 gives 0 + 1 = 1.
        const double scale = std::pow(10.0, decimals);
        value = std::round(value * scale) / scale;
    }
    // Snapping can pass the maximum when the range is not a whole number of steps: on 0…1 with
    // step 0.4, fraction 1 rounds 2.5 up to 3 steps, 1.2, which is clamped to 1.
    return std::clamp(value, minimum_, maximum_);
}

// Half a knob is kept free at each end so the knob stays whole at both extremes.
qreal TintedSlider::trackLeft() const {
    return knobDiameter / 2.0;
}

qreal TintedSlider::trackWidth() const {
    // The floor of 1 keeps moveTo()'s division defined when the widget is narrower than the knob.
    return std::max<qreal>(1.0, width() - knobDiameter);
}

QPointF TintedSlider::knobCentre(double value) const {
    return {trackLeft() + fractionFor(value) * trackWidth(), height() / 2.0};
}

QSize TintedSlider::sizeHint() const {
    return {120, knobDiameter + 4};
}

QSize TintedSlider::minimumSizeHint() const {
    return {knobDiameter * 2, knobDiameter + 4};
}

void TintedSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF knob = knobCentre(value_);
    const QRectF track(trackLeft(), (height() - trackHeight) / 2.0, trackWidth(), trackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::named(NamedColor::white, 0.18));
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    painter.setBrush(tint_);
    // The filled part ends at the knob's centre, so at fraction 0 its width is 0 and only the
    // faint track shows.
    painter.drawRoundedRect(QRectF(track.left(), track.top(), knob.x() - track.left(), trackHeight),
                            trackHeight / 2.0, trackHeight / 2.0);
    const QRectF knobRect(knob.x() - knobDiameter / 2.0, knob.y() - knobDiameter / 2.0, knobDiameter,
                          knobDiameter);
    // A soft dark shadow, shifted half a pixel down, goes under the white knob.
    GlowSprites::shared().drawRoundedRect(painter, knobRect.translated(0, 0.5), knobDiameter / 2.0,
                                          Color::named(NamedColor::black, 0.45), 2.0);
    painter.setBrush(Color::named(NamedColor::white));
    painter.drawEllipse(knobRect);
}

void TintedSlider::moveTo(qreal x) {
    const double next = valueAt((x - trackLeft()) / trackWidth());
    // Only a real change repaints and emits, so jitter within one step stays silent.
    if (next == value_) {
        return;
    }
    value_ = next;
    update();
    emit valueMoved(next);
}

void TintedSlider::dragTo(qreal pointerX) {
    // A pointer that has not moved (a release where it was pressed) changes nothing, even a
    // value off the step grid.
    if (pointerX == lastPointerX_) {
        return;
    }
    lastPointerX_ = pointerX;
    moveTo(pointerX - grabOffset_);
}

void TintedSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    const qreal x = event->position().x();
    lastPointerX_ = x;
    const qreal fromKnob = x - knobCentre(value_).x();
    // A press within the knob's radius keeps the offset, so the knob does not jump to the pointer.
    if (std::abs(fromKnob) <= knobDiameter / 2.0) {
        grabOffset_ = fromKnob;
    } else {
        grabOffset_ = 0.0;
        // A press on the bare track centres the knob under the pointer at once.
        moveTo(x);
    }
    event->accept();
}

void TintedSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        dragTo(event->position().x());
    }
    event->accept();
}

void TintedSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        // The release position goes through dragTo(), so a release at a new x still writes a final
        // value.
        dragTo(event->position().x());
        dragging_ = false;
    }
    event->accept();
}

void TintedSlider::wheelEvent(QWheelEvent* event) {
    // Ignoring the event passes it on to the parent, such as an enclosing scroll area.
    event->ignore();
}

} // namespace vorlix
