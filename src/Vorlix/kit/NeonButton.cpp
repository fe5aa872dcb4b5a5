/*
 * Draws a fixed-size clickable tile: a rounded card in the button's tint, with a symbol stacked
 * above a caption and the pair centred vertically. At rest the card is handed to tile_ along with
 * paintTile as the way to draw it. While the button is held down, the card is painted directly and
 * dimmed. The click action, if any, is bound once when the button is built.
 */
#include "Vorlix/kit/NeonButton.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

namespace vorlix {

NeonButton::NeonButton(const QString& icon, const QString& title, const QColor& color,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(color) {
    setText(title);
    setFixedSize(tileWidth, tileHeight);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    if (action) {
        // The action is moved into the lambda, so the connection owns it. An empty function makes
        // no connection, and clicks then do nothing.
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void NeonButton::paintTile(QPainter& painter) const {
    RoundedCard::paint(painter, rect(),
                       {8.0, Color::withOpacity(color_, 0.1), Color::withOpacity(color_, 0.4)});
}

void NeonButton::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The plain button style dims the label while it is held down.
    if (isDown()) {
        // The opacity is never reset, so the caption drawn below is dimmed as well.
        painter.setOpacity(0.7);
        paintTile(painter);
    } else {
        tile_.paint(painter, event->region(), size(), devicePixelRatioF(),
                    [this](QPainter& picture) { paintTile(picture); });
    }
    painter.setRenderHint(QPainter::Antialiasing);

    const int symbolText = Fonts::pixelSize(TextStyle::title3);
    const qreal symbolBox = Symbols::boxSize(symbolText);
    const QFont captionFont = Fonts::system(8, QFont::Bold);
    const qreal captionHeight = QFontMetricsF(captionFont).height();
    // The stack is symbol box, a 4 px gap, then the caption. For example, a 24 px box and a 10 px
    // caption make 38, so top = (50 − 38) / 2 = 6.
    const qreal stackHeight = symbolBox + 4.0 + captionHeight;
    const qreal top = (height() - stackHeight) / 2.0;
    Symbols::draw(painter, QRectF(0, top, width(), symbolBox), icon_, color_, symbolText);
    painter.setFont(captionFont);
    painter.setPen(color_);
    painter.drawText(QRectF(0, top + symbolBox + 4.0, width(), captionHeight), Qt::AlignCenter, text());
}

} // namespace vorlix
