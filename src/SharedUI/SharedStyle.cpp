/*
 * Colour, font and text helpers shared by the components. Palette-driven colours are read from the
 * asking widget's palette, or from the application palette when the widget is null. The secondary
 * and separator colours are that palette's window-text colour faded with withOpacity. Fonts come
 * from the application font or the fixed system font at a whole pixel size, and text is measured
 * and drawn with QFontMetricsF, with measurements rounded up to whole pixels so layouts built from
 * them fit.
 */
#include "SharedUI/SharedStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QPalette paletteOf(const QWidget* widget) {
    return widget != nullptr ? widget->palette() : QApplication::palette();
}

} // namespace

QColor namedColour(NamedColour colour) {
    switch (colour) {
    case NamedColour::Purple:
        return {168, 85, 247};
    case NamedColour::Blue:
        return {59, 130, 246};
    case NamedColour::Cyan:
        return {34, 211, 238};
    case NamedColour::Green:
        return {34, 197, 94};
    case NamedColour::Gray:
        return {142, 142, 147};
    case NamedColour::Yellow:
        return {250, 204, 21};
    case NamedColour::Red:
        return {239, 68, 68};
    }
    // An enum value outside the listed ones yields a default, invalid QColor.
    return {};
}

QColor withOpacity(QColor colour, double opacity) {
    // The factor multiplies the colour's own alpha rather than replacing it, so a colour at alpha
    // 0.5 with opacity 0.55 ends at 0.275. NaN or infinite opacity gives a fully transparent
    // colour.
    const double held = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    colour.setAlphaF(static_cast<float>(colour.alphaF() * held));
    return colour;
}

QColor accentColour(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::Highlight);
}

QColor primaryColour(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::WindowText);
}

QColor secondaryColour(const QWidget* widget) {
    return withOpacity(primaryColour(widget), 0.55);
}

QColor windowBackgroundColour(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::Window);
}

QColor controlBackgroundColour(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::Base);
}

QColor separatorColour(const QWidget* widget) {
    return withOpacity(primaryColour(widget), 0.15);
}

QFont systemFont(double pixelSize, QFont::Weight weight, FontDesign design) {
    // Rounded takes the application font, the same as Default.
    QFont font = design == FontDesign::Monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                  : QApplication::font();
    // Rounded to whole pixels and never below one: 0.4 becomes 1, and 12.6 becomes 13.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                  const QColor& colour, Qt::Alignment alignment) {
    const QFontMetricsF metrics(font);
    // save and restore leave the caller's font and pen as they were.
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
    painter.restore();
}

double textWidth(const QString& text, const QFont& font) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

double lineHeight(const QFont& font) {
    return std::ceil(QFontMetricsF(font).height());
}

} // namespace SharedUI
