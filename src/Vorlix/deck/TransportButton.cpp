/*
 * Draws the header's transport button and keeps its glow matched to its fill. The playing flag
 * alone picks the colour through fillColour(), orange while playing and cyan otherwise; the
 * constructor and setPlaying() both recolour the glow from it, and paintEvent() reads the same
 * flag to choose label and symbol.
 */
#include "Vorlix/deck/TransportButton.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowEffect.h"
#include "Vorlix/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vorlix {

TransportButton::TransportButton(QWidget* parent) : QAbstractButton(parent), glow_(new GlowEffect(this)) {
    setFixedSize(buttonWidth, buttonHeight);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setGraphicsEffect(glow_);
    // The glow is the fill colour at 60 % opacity; setPlaying() repeats this exact call, so a
    // change to the glow belongs in both places.
    glow_->setGlow(Color::withOpacity(fillColour(), 0.6), 10.0, 8.0);
}

QColor TransportButton::fillColour() const {
    return Color::named(playing_ ? NamedColor::orange : NamedColor::cyan);
}

void TransportButton::setPlaying(bool playing) {
    // An unchanged state returns early, skipping a needless glow reset and repaint.
    if (playing == playing_) {
        return;
    }
    playing_ = playing;
    glow_->setGlow(Color::withOpacity(fillColour(), 0.6), 10.0, 8.0);
    update();
}

void TransportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.setOpacity(0.7);
    }
    // Inset by half a pixel so the 1-pixel outline lies wholly inside the widget instead of being
    // half clipped at its edges.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Color::named(NamedColor::white, 0.3), 1.0));
    painter.setBrush(fillColour());
    painter.drawRoundedRect(shape, 8.0, 8.0);

    const QString title = playing_ ? QStringLiteral("PAUSE") : QStringLiteral("PLAY");
    const QString symbol = playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    const int symbolText = Fonts::pixelSize(TextStyle::title2);
    const int box = Symbols::boxSize(symbolText);
    const QFont font = Fonts::system(12, QFont::Bold);
    const qreal titleWidth = QFontMetricsF(font).horizontalAdvance(title);
    // Centres symbol box, 8-pixel gap and title as one group; e.g. width 120, a 20-pixel box and a
    // 40-pixel title give x = (120 − 68) / 2 = 26.
    qreal x = (width() - (box + 8 + titleWidth)) / 2.0;
    Symbols::draw(painter, QRectF(x, 0, box, height()), symbol, Qt::black, symbolText);
    x += box + 8;
    painter.setFont(font);
    painter.setPen(Qt::black);
    // One extra pixel of width keeps a fractional text advance from being clipped.
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

} // namespace vorlix
