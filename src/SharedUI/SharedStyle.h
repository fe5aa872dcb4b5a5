#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace SharedUI {

// Colours, fonts and spacings every component of the library shares. The accent,
// secondary and background colours follow the palette of the widget asking, so a host
// that sets its own palette (or highlight colour) restyles every component.

enum class NamedColour { Purple, Blue, Cyan, Green, Gray, Yellow, Red };

QColor namedColour(NamedColour colour);
QColor withOpacity(QColor colour, double opacity);

QColor accentColour(const QWidget* widget);
QColor primaryColour(const QWidget* widget);
QColor secondaryColour(const QWidget* widget);
QColor windowBackgroundColour(const QWidget* widget);
QColor controlBackgroundColour(const QWidget* widget);
QColor separatorColour(const QWidget* widget);

enum class FontDesign { Default, Rounded, Monospaced };

// The desktop's sans (or fixed) font at a pixel size; a design point is one logical pixel.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal,
                 FontDesign design = FontDesign::Default);

// One line of text drawn verbatim in `rect`, cut short with an ellipsis where it does not fit.
void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                  const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
double textWidth(const QString& text, const QFont& font);
double lineHeight(const QFont& font);

struct TextStyle {
    static constexpr double title2 = 17;
    static constexpr double headline = 13;
};

struct Metrics {
    // The padding and stack spacing a component gets when its caller names no length.
    static constexpr int defaultPadding = 12;
    static constexpr int defaultSpacing = 8;
};

} // namespace SharedUI
