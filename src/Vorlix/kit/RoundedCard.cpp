#include "Vorlix/kit/RoundedCard.h"

#include <QPainter>

namespace vorlix {

RoundedCard::RoundedCard(const Look& look, QWidget* parent) : QWidget(parent), look_(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void RoundedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool outlined = look_.stroke.alpha() > 0 && look_.strokeWidth > 0.0;
    // An outline lies inside the card, on whole pixels for a 1-pixel line.
    const qreal inset = outlined ? look_.strokeWidth / 2.0 : 0.0;
    const QRectF card = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(outlined ? QPen(look_.stroke, look_.strokeWidth) : QPen(Qt::NoPen));
    painter.setBrush(look_.fill);
    const qreal radius = std::min(look_.cornerRadius, std::min(card.width(), card.height()) / 2.0);
    painter.drawRoundedRect(card, radius, radius);
}

} // namespace vorlix
