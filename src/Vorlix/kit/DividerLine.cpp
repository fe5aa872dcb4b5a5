/*
 * Paints a one-pixel strip of a solid colour: fixed size when vertical, fixed height and
 * stretching width when horizontal.
 */
#include "Vorlix/kit/DividerLine.h"

#include <QPainter>

namespace vorlix {

DividerLine::DividerLine(Qt::Orientation orientation, int length, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (orientation == Qt::Vertical) {
        setFixedSize(1, length);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void DividerLine::paintEvent(QPaintEvent*) {
    // Fills its whole rect with the colour.
    QPainter(this).fillRect(rect(), colour_);
}

} // namespace vorlix
