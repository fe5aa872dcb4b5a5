/*
 * Paints a fixed-size disc of one colour that fills its square.
 */
#include "Vorlix/deck/ColorDot.h"

#include <QPainter>

namespace vorlix {

ColorDot::ColorDot(int diameter, const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedSize(diameter, diameter);
}

void ColorDot::setColour(const QColor& colour) {
    // Repaints only when the colour actually changes.
    if (colour != colour_) {
        colour_ = colour;
        update();
    }
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    // The ellipse fills the whole widget rect, with no outline.
    painter.drawEllipse(QRectF(rect()));
}

} // namespace vorlix
