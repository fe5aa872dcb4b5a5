/*
 * Lays out a row of key caps and "+" separators on each call of parts(), and both sizeHint and
 * paintEvent take their geometry from that same list, so measuring and drawing agree. Caps use a
 * medium-weight font and separators a normal-weight one, both at fontSize. The fixed size policy
 * keeps the widget at its hint.
 */
#include "SharedUI/ShortcutBadge.h"

#include "SharedUI/SharedStyle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace SharedUI {

const QString ShortcutBadge::separator = QStringLiteral("+");

namespace {

QFont capFont() {
    return systemFont(ShortcutBadge::fontSize, QFont::Medium);
}
QFont separatorFont() {
    return systemFont(ShortcutBadge::fontSize);
}

} // namespace

ShortcutBadge::ShortcutBadge(const QStringList& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QList<ShortcutBadge::Part> ShortcutBadge::parts() const {
    QList<Part> result;
    const double capHeight = lineHeight(capFont()) + 2 * capVerticalPadding;
    // Caps are centred vertically in the widget's height, but pinned to the top when the widget is
    // shorter than a cap.
    const double top = std::max(0.0, (height() - capHeight) / 2.0);
    double x = 0;
    for (qsizetype i = 0; i < keys_.size(); ++i) {
        // Each gap gets spacing on both sides of its separator, so keys A and B give cap A, 2,
        // separator, 2, cap B.
        if (i > 0) {
            x += spacing;
        }
        const double capWidth = textWidth(keys_.at(i), capFont()) + 2 * capHorizontalPadding;
        result.append(Part{PartKind::Cap, keys_.at(i), QRectF(x, top, capWidth, capHeight)});
        x += capWidth;
        if (i + 1 < keys_.size()) {
            x += spacing;
            const double separatorWidth = textWidth(separator, separatorFont()) + 2 * separatorPadding;
            result.append(Part{PartKind::Separator, separator, QRectF(x, top, separatorWidth, capHeight)});
            x += separatorWidth;
        }
    }
    return result;
}

QSize ShortcutBadge::sizeHint() const {
    if (keys_.isEmpty()) {
        return {0, 0};
    }
    double width = 0;
    // The rightmost edge among the parts is the width, and the height is one cap, matching
    // capHeight in parts().
    for (const Part& part : parts()) {
        width = std::max(width, part.rect.right());
    }
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(lineHeight(capFont()) + 2 * capVerticalPadding))};
}

void ShortcutBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Part& part : parts()) {
        if (part.kind == PartKind::Separator) {
            drawTextLine(painter, part.rect, part.text, separatorFont(), secondaryColour(this),
                         Qt::AlignCenter);
            continue;
        }
        // Insetting by half a pixel puts the 1-pixel border on pixel centres so it stays crisp
        // under antialiasing.
        const QRectF cap = part.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(withOpacity(secondaryColour(this), capBorderOpacity), 1.0));
        painter.setBrush(controlBackgroundColour(this));
        painter.drawRoundedRect(cap, capCornerRadius, capCornerRadius);
        drawTextLine(painter, part.rect, part.text, capFont(), primaryColour(this), Qt::AlignCenter);
    }
}

} // namespace SharedUI
