/*
 * Draws an 8-pixel lamp centred in a fixed box that leaves room for its glow; setLit schedules a
 * repaint only when the state actually changes.
 */
#include "Vorlix/deck/StatusLamp.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QPainter>

namespace vorlix {

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Fixing the size to the hint stops layouts from squeezing the box and cropping the glow.
    setFixedSize(sizeHint());
}

QSize StatusLamp::sizeHint() const {
    // The glow margin is truncated to whole pixels and added on both sides of the diameter.
    const int side = diameter + 2 * static_cast<int>(GlowSprites::margin(glowRadius));
    return {side, side};
}

QRectF StatusLamp::lampRect() const {
    return {(width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter, diameter};
}

void StatusLamp::setLit(bool lit) {
    if (lit != lit_) {
        lit_ = lit;
        update();
    }
}

void StatusLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF lamp = lampRect();
    if (lit_) {
        // The glow is drawn first so the solid disc lies on top of it.
        GlowSprites::shared().drawRoundedRect(painter, lamp, diameter / 2.0,
                                              Color::named(NamedColor::green, 0.8), glowRadius);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::named(lit_ ? NamedColor::green : NamedColor::gray));
    painter.drawEllipse(lamp);
}

} // namespace vorlix
