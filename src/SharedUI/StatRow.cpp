/*
 * Lays out one row: a symbol in a fixed-width frame at the left, a caption after it, and a
 * monospaced figure pinned to the right edge. Each rect is computed from the current widget size
 * whenever it is asked for. The label rect is whatever room is left between the icon frame and the
 * value rect, so the figure always wins over the caption.
 */
#include "SharedUI/StatRow.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QFontInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QFont statValueFont() {
    return systemFont(StatRow::valueSize, QFont::Medium, FontDesign::Monospaced);
}

} // namespace

StatRow::StatRow(const QString& icon, const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label), value_(value) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Pixel size of the widget's own font. It sets the symbol's size and is a floor for the row
// height.
double StatRow::inheritedSize() const {
    return QFontInfo(font()).pixelSize();
}

QSize StatRow::sizeHint() const {
    const double width = iconFrameWidth + Metrics::defaultSpacing + textWidth(label_, font()) +
                         Metrics::defaultSpacing + textWidth(value_, statValueFont());
    const double height = std::max({inheritedSize(), lineHeight(font()), lineHeight(statValueFont())});
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

// Leaves out the caption's width, so a layout may squeeze the caption to nothing while the figure
// stays whole.
QSize StatRow::minimumSizeHint() const {
    const double width = iconFrameWidth + 2 * Metrics::defaultSpacing + textWidth(value_, statValueFont());
    return {static_cast<int>(std::ceil(width)), sizeHint().height()};
}

QRectF StatRow::iconRect() const {
    return {0, 0, iconFrameWidth, static_cast<double>(height())};
}

QRectF StatRow::valueRect() const {
    // The figure keeps its natural width unless the widget is narrower, in which case it takes the
    // whole width.
    const double width = std::min(textWidth(value_, statValueFont()), static_cast<double>(this->width()));
    return {this->width() - width, 0, width, static_cast<double>(height())};
}

QRectF StatRow::labelRect() const {
    const double left = iconFrameWidth + Metrics::defaultSpacing;
    const double right = valueRect().left() - Metrics::defaultSpacing;
    // Clamped at zero when the figure leaves no room.
    return {left, 0, std::max(0.0, right - left), static_cast<double>(height())};
}

void StatRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Symbols::draw(painter, iconRect(), icon_, inheritedSize(), accentColour(this));
    drawTextLine(painter, labelRect(), label_, font(), secondaryColour(this));
    drawTextLine(painter, valueRect(), value_, statValueFont(), primaryColour(this),
                 Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace SharedUI
