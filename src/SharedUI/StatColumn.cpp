/*
 * Stacks a symbol, a bold rounded figure and a smaller caption, each centred across the full
 * width. sizeHint and the three rect methods build the layout from the same fixed sizes and font
 * line heights, and paintEvent draws into those rects, so changing a spacing or a font moves both
 * the hint and the drawing.
 */
#include "SharedUI/StatColumn.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QFont columnValueFont() {
    return systemFont(StatColumn::valueSize, QFont::Bold, FontDesign::Rounded);
}
QFont columnLabelFont() {
    return systemFont(StatColumn::labelSize);
}

} // namespace

StatColumn::StatColumn(const QString& icon, const QString& value, const QString& label, QWidget* parent)
    : QWidget(parent), icon_(icon), value_(value), label_(label) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Width is the widest of the three parts, and height is their sum plus two gaps; e.g. line heights
// 22 and 13 give 16 + 6 + 22 + 6 + 13 = 63.
QSize StatColumn::sizeHint() const {
    const double width =
        std::max({iconSize, textWidth(value_, columnValueFont()), textWidth(label_, columnLabelFont())});
    const double height =
        iconSize + spacing + lineHeight(columnValueFont()) + spacing + lineHeight(columnLabelFont());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QRectF StatColumn::iconRect() const {
    // Centres the whole stack vertically. A widget shorter than its hint gets a negative top, so
    // the stack spills out equally above and below.
    const double top = (height() - sizeHint().height()) / 2.0;
    return {(width() - iconSize) / 2.0, top, iconSize, iconSize};
}

QRectF StatColumn::valueRect() const {
    return {0, iconRect().bottom() + spacing, static_cast<double>(width()), lineHeight(columnValueFont())};
}

QRectF StatColumn::labelRect() const {
    return {0, valueRect().bottom() + spacing, static_cast<double>(width()), lineHeight(columnLabelFont())};
}

void StatColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Symbols::draw(painter, iconRect(), icon_, iconSize, accentColour(this));
    drawTextLine(painter, valueRect(), value_, columnValueFont(), primaryColour(this), Qt::AlignCenter);
    drawTextLine(painter, labelRect(), label_, columnLabelFont(), secondaryColour(this), Qt::AlignCenter);
}

} // namespace SharedUI
