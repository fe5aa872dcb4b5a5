/*
 * Draws a busy indicator as a faint full circle with a 100-degree arc of the tint over it, rotated
 * by an endlessly looping animation. The animation writes each new angle into angle_ and asks for
 * a repaint, and paintEvent reads it. Showing the widget starts the animation and hiding stops it.
 */
#include "Vorlix/kit/ActivitySpinner.h"

#include "Vorlix/kit/Color.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace vorlix {

ActivitySpinner::ActivitySpinner(const QColor& tint, qreal scale, QWidget* parent)
    : QWidget(parent), tint_(tint), diameter_(static_cast<int>(std::lround(naturalDiameter * scale))),
      turn_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(turnMilliseconds);
    // A loop count of -1 repeats without end, until hideEvent stops it.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
}

bool ActivitySpinner::isTurning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

QSize ActivitySpinner::sizeHint() const {
    return {diameter_, diameter_};
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring is a centred square of the shorter side. At 20 × 20 the line is max(2, 20/9) ≈ 2.22
    // pixels, and the adjust shrinks the square by half that on each side so the stroke stays
    // inside the widget.
    const qreal side = std::min(width(), height());
    const qreal lineWidth = std::max<qreal>(2.0, side / 9.0);
    const QRectF ring = QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side)
                            .adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(QPen(Color::withOpacity(tint_, 0.2), lineWidth));
    painter.drawEllipse(ring);
    QPen arc(tint_, lineWidth);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // QPainter counts angles counter-clockwise in sixteenths of a degree; the arc turns clockwise.
    painter.drawArc(ring, static_cast<int>(std::lround((90.0 - angle_) * 16)), -100 * 16);
}

void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
}

} // namespace vorlix
