/*
 * Paints a tray row as an icon tile, a title and a chevron, and turns a click inside the row into
 * a call of the stored action. Every geometry method starts from rowRect, the widget rect with the
 * padding bands cut off. tileRect sits at the left edge, chevronRect at the right, and titleRect
 * takes what lies between them. paintEvent and sizeHint read the same constants and the same title
 * font, so the measured and the painted row agree.
 */
#include "SharedUI/ActionRow.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QFont actionTitleFont() {
    return systemFont(ActionRow::titleSize);
}

} // namespace

ActionRow::ActionRow(const QString& icon, const QString& title, std::optional<QColor> color,
                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), title_(title), color_(std::move(color)),
      action_(std::move(action)) {
    // The title is painted, never set as the button's text: that would read "&" as a mnemonic.
    setAccessibleName(title_);
    // The row never takes keyboard focus, so only the pointer can press it.
    setFocusPolicy(Qt::NoFocus);
    // The height is fixed at what sizeHint gives, and the width follows the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty action is skipped, so a row built without one still dims on press but does
        // nothing.
        if (action_) {
            action_();
        }
    });
}

QColor ActionRow::color() const {
    return color_ ? *color_ : accentColour(this);
}

QRectF ActionRow::rowRect() const {
    return QRectF(rect()).adjusted(0, verticalPadding, 0, -verticalPadding);
}

QRectF ActionRow::tileRect() const {
    const QRectF row = rowRect();
    // The tile is centred vertically in the row and sits flush with the left edge.
    return {0, row.center().y() - Symbols::tileSize / 2.0, Symbols::tileSize, Symbols::tileSize};
}

QRectF ActionRow::chevronRect() const {
    const QRectF row = rowRect();
    return {width() - chevronSize, row.top(), chevronSize, row.height()};
}

QRectF ActionRow::titleRect() const {
    const QRectF row = rowRect();
    const double left = Symbols::tileSize + spacing;
    // The width is clamped at 0 when the widget is narrower than the tile, the chevron and both
    // gaps, so the text rect never gets a negative width.
    return {left, row.top(), std::max(0.0, chevronRect().left() - spacing - left), row.height()};
}

QSize ActionRow::sizeHint() const {
    // There are two gaps, one after the tile and one before the chevron, matching titleRect.
    const double width = Symbols::tileSize + 2 * spacing + textWidth(title_, actionTitleFont()) + chevronSize;
    // The height is the taller of the tile and one text line, plus 6 above and 6 below.
    const double height = std::max(Symbols::tileSize, lineHeight(actionTitleFont())) + 2 * verticalPadding;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize ActionRow::minimumSizeHint() const {
    // This leaves no room for the title; titleRect then clamps it to zero width.
    return {static_cast<int>(Symbols::tileSize + 2 * spacing + chevronSize), sizeHint().height()};
}

bool ActionRow::hitButton(const QPoint& position) const {
    // Presses in the padding bands miss, so they neither dim the row nor fire the action.
    return rowRect().contains(position);
}

void ActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The pressed feedback of a plain button: the row dims while held.
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    Symbols::drawTile(painter, tileRect(), icon_, iconSize, color());
    drawTextLine(painter, titleRect(), title_, actionTitleFont(), primaryColour(this));
    Symbols::draw(painter, chevronRect(), QStringLiteral("chevron.right"), chevronSize,
                  secondaryColour(this));
}

} // namespace SharedUI
