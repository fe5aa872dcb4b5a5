#pragma once

#include <QBrush>
#include <QChar>
#include <QFont>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace vorlix {

// The desk's symbol names ("play.fill", "metronome", …) drawn as glyphs of the Material
// icon font through one name map. An unknown name draws nothing and is logged once.
struct Symbols {
    // The glyph for a symbol name; a null character when the map has none.
    static QChar glyph(QStringView name);
    // The icon font sized so that its glyph stands as tall as text of `textPixelSize`
    // (icon glyphs fill about five sixths of their em box).
    static QFont font(int textPixelSize);
    // Draws the symbol centred in `rect` unless `alignment` says otherwise.
    static void draw(QPainter& painter, const QRectF& rect, QStringView name, const QBrush& brush,
                     int textPixelSize, Qt::Alignment alignment = Qt::AlignCenter);
    // Side of the square a symbol of `textPixelSize` takes up.
    static int boxSize(int textPixelSize);
    // Adds the icon font to Qt's font database, once. Adding a font makes Qt drop every
    // font it has loaded, so Fonts calls this before the desk's first text.
    static void loadFont();
};

} // namespace vorlix
