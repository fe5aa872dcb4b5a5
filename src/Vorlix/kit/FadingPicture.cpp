/*
 * Grabs the source widget once at construction and repaints only that pixmap, at an opacity
 * clamped to 0…1, in a widget that ignores the mouse and the focus.
 */
#include "Vorlix/kit/FadingPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

FadingPicture::FadingPicture(QWidget& source, QWidget* parent) : QWidget(parent), picture_(source.grab()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(source.size());
}

void FadingPicture::setOpacity(double opacity) {
    // NaN counts as fully transparent; an equal value skips the repaint.
    opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void FadingPicture::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, picture_);
}

} // namespace vorlix
