#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace SharedUI {

// The symbol names hosts pass (the system symbol set's names, such as "gearshape" or
// "xmark.circle.fill") drawn as glyphs of the Material icon font through one map. A name
// the map does not know draws nothing and takes no room beyond its font's height.
class Symbols {
  public:
    // The glyph for `name`, or a null character when the map does not know it.
    static QChar glyph(const QString& name);
    static bool isKnown(const QString& name) { return !glyph(name).isNull(); }
    static QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
    // Draws the symbol centred in `rect`.
    static void draw(QPainter& painter, const QRectF& rect, const QString& name, double pixelSize,
                     const QColor& colour, QFont::Weight weight = QFont::Normal);
    // The symbol centred on a tile of its colour at `tileOpacity`, with rounded corners.
    static void drawTile(QPainter& painter, const QRectF& tile, const QString& name, double pixelSize,
                         const QColor& colour);
    static constexpr double tileOpacity = 0.1;
    static constexpr double tileCornerRadius = 6;
    static constexpr double tileSize = 24;
    static QIcon icon(const QString& name, double pixelSize, const QColor& colour);
};

} // namespace SharedUI
