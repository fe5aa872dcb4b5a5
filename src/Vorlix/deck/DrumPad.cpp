/*
 * Paints one drum pad. paintShape draws the rounded fill and border in a given colour. It is used
 * once in black as the glow's mask and once in the pad's own colour on top. The opacities, border
 * width and glow radius come from look(), so a lit pad differs from an unlit one in every one of
 * them. The name and the key caption are then stacked and centred as a block in the frame.
 */
#include "Vorlix/deck/DrumPad.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vorlix {

namespace {

// A function-local static builds each font once, on first use.
const QFont& labelFont() {
    static const QFont font = Fonts::system(11, QFont::Bold);
    return font;
}

const QFont& keyFont() {
    static const QFont font = Fonts::system(9, QFont::Medium);
    return font;
}

// The pad's fill and border as one drawing, so its glow follows them as a shadow does:
// strong under the lit pad's dense fill, faint under the unlit one's.
void paintShape(QPainter& painter, const QRectF& shape, const QColor& colour, const DrumPad::Look& look) {
    painter.setBrush(Color::withOpacity(colour, look.fillOpacity));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(shape, DrumPad::cornerRadius, DrumPad::cornerRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Color::withOpacity(colour, look.borderOpacity), look.borderWidth));
    painter.drawRoundedRect(shape, DrumPad::cornerRadius, DrumPad::cornerRadius);
}

} // namespace

void DrumPad::paint(QPainter& painter, const QRectF& frame) const {
    const Look& shown = look();
    // Half the border lies outside the shape; the glow's area leaves room for it.
    const qreal outer = shown.borderWidth / 2.0;
    const QRectF area = frame.adjusted(-outer, -outer, outer, outer);
    GlowSprites::shared().drawMask(
        painter, isPressed ? QStringLiteral("pad-lit") : QStringLiteral("pad"), area.size(), area.topLeft(),
        [&](QPainter& mask) {
            mask.setRenderHint(QPainter::Antialiasing);
            // The shape is offset by outer inside the mask, so the border's outer half falls
            // inside it rather than being cut off.
            paintShape(mask, QRectF(QPointF(outer, outer), frame.size()), Qt::black, shown);
        },
        Color::withOpacity(color, shown.glowOpacity), shown.glowRadius);
    paintShape(painter, frame, color, shown);

    const QFontMetricsF labelMetrics(labelFont());
    const QFontMetricsF keyMetrics(keyFont());
    const qreal stack = labelMetrics.height() + labelSpacing + keyMetrics.height();
    // For a 70-high frame and a stack of 14 + 6 + 11 = 31, the block starts 19.5 below the frame's
    // top.
    const qreal top = frame.top() + (frame.height() - stack) / 2.0;
    painter.setFont(labelFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(frame.left(), top, frame.width(), labelMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, label);
    painter.setFont(keyFont());
    painter.setPen(Color::named(NamedColor::gray));
    painter.drawText(
        QRectF(frame.left(), top + labelMetrics.height() + labelSpacing, frame.width(), keyMetrics.height()),
        Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, key);
}

} // namespace vorlix
