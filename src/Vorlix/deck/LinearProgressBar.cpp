/*
 * Paints a fixed-height capsule with the done part drawn over it in the tint; setValue repaints
 * only on a change, and doneWidth clamps the value for painting and callers alike.
 */
#include "Vorlix/deck/LinearProgressBar.h"

#include "Vorlix/kit/Color.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

LinearProgressBar::LinearProgressBar(const QColor& tint, QWidget* parent) : QWidget(parent), tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
}

void LinearProgressBar::setValue(double value) {
    // NaN never compares equal, so setting NaN always repaints.
    if (value != value_) {
        value_ = value;
        update();
    }
}

qreal LinearProgressBar::doneWidth() const {
    // At width 200, a value of 0.25 gives 50, 1.4 gives 200, and NaN or a negative value gives 0.
    const double fraction = std::isnan(value_) ? 0.0 : std::clamp(value_, 0.0, 1.0);
    return width() * fraction;
}

QSize LinearProgressBar::sizeHint() const {
    return {100, barHeight};
}

void LinearProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half the height as the radius rounds the ends into semicircles.
    const qreal radius = height() / 2.0;
    painter.setBrush(Color::named(NamedColor::gray, 0.3));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const qreal done = doneWidth();
    if (done > 0.0) {
        painter.setBrush(tint_);
        painter.drawRoundedRect(QRectF(0, 0, done, height()), radius, radius);
    }
}

} // namespace vorlix
