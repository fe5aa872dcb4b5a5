/*
 * Paints a filled rounded rectangle, outlined when the Look asks, either as its own translucent
 * widget from the stored Look or through the static paint() for other painters.
 */
#include "Vorlix/kit/RoundedCard.h"

#include <QPainter>

namespace vorlix {

RoundedCard::RoundedCard(const Look& look, QWidget* parent) : QWidget(parent), look_(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void RoundedCard::paint(QPainter& painter, const QRectF& area, const Look& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool outlined = look.stroke.alpha() > 0 && look.strokeWidth > 0.0;
    // An outline lies inside the card, on whole pixels for a 1-pixel line.
    const qreal inset = outlined ? look.strokeWidth / 2.0 : 0.0;
    const QRectF card = area.adjusted(inset, inset, -inset, -inset);
    painter.setPen(outlined ? QPen(look.stroke, look.strokeWidth) : QPen(Qt::NoPen));
    painter.setBrush(look.fill);
    // Capped at half the shorter side: an unoutlined 40×20 card with radius 16 gets radius 10, so
    // its ends are fully round.
    const qreal radius = std::min(look.cornerRadius, std::min(card.width(), card.height()) / 2.0);
    painter.drawRoundedRect(card, radius, radius);
    painter.restore();
}

void RoundedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), look_);
}

} // namespace vorlix
