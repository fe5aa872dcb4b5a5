/*
 * Maps symbol names to glyphs of an icon font and draws them. glyph looks names up in one static
 * table, and font makes sure the icon font is registered before building a QFont for it. drawTile
 * and icon both paint through draw, which does nothing for an unknown name. The table and the font
 * check are each set up once, on first use.
 */
#include "SharedUI/Symbols.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace SharedUI {

namespace {

const QString iconFamily = QStringLiteral("Material Icons");

// System symbol names to Material icon code points.
const QHash<QString, char16_t>& symbolMap() {
    // A function-local static, built on the first call and shared by every lookup after that.
    // Several names may map to the same code point.
    static const QHash<QString, char16_t> map{
        {QStringLiteral("slider.horizontal.3"), 0xe429},           // tune
        {QStringLiteral("gearshape"), 0xe8b8},                     // settings
        {QStringLiteral("gearshape.fill"), 0xe8b8},                // settings
        {QStringLiteral("gear"), 0xe8b8},                          // settings
        {QStringLiteral("xmark"), 0xe5cd},                         // close
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},             // cancel
        {QStringLiteral("chevron.right"), 0xe5cc},                 // chevron_right
        {QStringLiteral("checkmark"), 0xe5ca},                     // check
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},         // check_circle
        {QStringLiteral("circle"), 0xe836},                        // radio_button_unchecked
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002}, // warning
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe627},   // sync
        {QStringLiteral("arrow.right"), 0xe5c8},                   // arrow_forward
        {QStringLiteral("bell.fill"), 0xe7f4},                     // notifications
        {QStringLiteral("speedometer"), 0xe9e4},                   // speed
        {QStringLiteral("cursorarrow"), 0xe569},                   // near_me
        {QStringLiteral("moon.fill"), 0xe3a7},                     // brightness_2
        {QStringLiteral("keyboard"), 0xe312},                      // keyboard
        {QStringLiteral("clock"), 0xe8b5},                         // schedule
        {QStringLiteral("bolt.fill"), 0xe3e7},                     // flash_on
        {QStringLiteral("chart.bar.fill"), 0xe24b},                // insert_chart
        {QStringLiteral("star.fill"), 0xe838},                     // star
        {QStringLiteral("power"), 0xe8ac},                         // power_settings_new
        {QStringLiteral("speaker.wave.2.fill"), 0xe050},           // volume_up
        {QStringLiteral("mic.fill"), 0xe029},                      // mic
        {QStringLiteral("info.circle"), 0xe88e},                   // info
    };
    return map;
}

// The icon font is a system package; registering its file as well covers a fontconfig
// set-up that does not list it.
void ensureIconFont() {
    // The lambda runs once per process; later calls only read the flag. Registration is skipped
    // when the font database already knows the family.
    static const bool loaded = [] {
        if (!QFontDatabase::families().contains(iconFamily)) {
            QFontDatabase::addApplicationFont(QStringLiteral(
                "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        }
        return true;
    }();
    (void)loaded;
}

} // namespace

QChar Symbols::glyph(const QString& name) {
    const auto found = symbolMap().constFind(name);
    // An unknown name yields QChar(), whose isNull is what draw and isKnown test.
    return found == symbolMap().constEnd() ? QChar() : QChar(*found);
}

QFont Symbols::font(double pixelSize, QFont::Weight weight) {
    ensureIconFont();
    QFont font(iconFamily);
    // Rounded to whole pixels with a floor of 1, so 0.4 becomes 1 and 10.6 becomes 11. Font
    // merging is turned off so that a glyph missing from the icon font is not filled in from
    // another font.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void Symbols::draw(QPainter& painter, const QRectF& rect, const QString& name, double pixelSize,
                   const QColor& colour, QFont::Weight weight) {
    const QChar symbol = glyph(name);
    // Returns before touching the painter, so an unknown name leaves the painter's state as it
    // was.
    if (symbol.isNull()) {
        return;
    }
    painter.save();
    painter.setFont(font(pixelSize, weight));
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, QString(symbol));
    painter.restore();
}

void Symbols::drawTile(QPainter& painter, const QRectF& tile, const QString& name, double pixelSize,
                       const QColor& colour) {
    QColor background = colour;
    // The tile's alpha is the colour's own alpha times tileOpacity: an opaque colour gives 0.1 and
    // a half-transparent one 0.05. The symbol is then drawn on top in the full colour.
    background.setAlphaF(static_cast<float>(colour.alphaF() * tileOpacity));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(tile, tileCornerRadius, tileCornerRadius);
    painter.restore();
    draw(painter, tile, name, pixelSize, colour);
}

QIcon Symbols::icon(const QString& name, double pixelSize, const QColor& colour) {
    QIcon icon;
    // Makes one pixmap per device pixel ratio; e.g. pixelSize 16 gives 16×16 and 32×32 device
    // pixels, both drawn in the same 16-unit logical square. An unknown name leaves both pixmaps
    // transparent.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap((QSizeF(pixelSize, pixelSize) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        draw(painter, QRectF(0, 0, pixelSize, pixelSize), name, pixelSize, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace SharedUI
