/*
 * Paints a round badge of fixed size: a 15 % disc of the colour, with the symbol drawn over it in
 * the full colour.
 */
#include "Vorlix/setup/SetupIconBadge.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Symbols.h"

#include <QPainter>

namespace vorlix {

SetupIconBadge::SetupIconBadge(const QString& symbol, const QColor& colour, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A fixed square size keeps the disc round, whatever space the layout offers.
    setFixedSize(diameter, diameter);
}

void SetupIconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::withOpacity(colour_, 0.15));
    painter.drawEllipse(QRectF(rect()));
    Symbols::draw(painter, QRectF(rect()), symbol_, colour_, symbolSize);
}

} // namespace vorlix
