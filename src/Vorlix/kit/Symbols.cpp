/*
 * Turns symbol names into glyphs of an icon font and draws them. The font family is resolved once,
 * on the first call to iconFamily(): the font file is added by path and its family taken, falling
 * back to the wanted family name with a logged warning when the system lacks it. glyph() looks
 * names up in a fixed map, font() sizes the icon font to the square boxSize() gives, and draw()
 * combines the two. An unknown name draws nothing. loadFont() only forces the one-time family
 * resolution early.
 */
#include "Vorlix/kit/Symbols.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QString>

#include <cmath>

namespace vorlix {

namespace {

// Category for the kit's warnings: a missing icon font and unknown symbol names.
Q_LOGGING_CATEGORY(vorlixKit, "vorlix.kit")

const QString& iconFamily() {
    // A function-local static: the lambda runs on the first call only, and C++ makes concurrent
    // first callers wait for it.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Material Icons");
        // The TrueType file of the font package, loaded by path: the desktop's font
        // configuration may offer its compressed web variant first, whose unpacking costs
        // the first frame tens of milliseconds. Qt's database is filled first: a font
        // added before it is filled loses the family to that web variant.
        (void)QFontDatabase::families();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        // A failed load returns id -1, whose family list is empty, which sends the code to the
        // fallback below.
        const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
        if (!loaded.isEmpty()) {
            return loaded.front();
        }
        // QFontInfo reports the family actually matched; when it is another one, the icon font is
        // absent from the system.
        if (QFontInfo(QFont(wanted)).family() != wanted) {
            qCWarning(vorlixKit).noquote() << QStringLiteral("Symbol font missing: Material Icons");
        }
        // The wanted name is returned even when it is missing, so font() still asks for it and Qt
        // substitutes whatever it matches.
        return wanted;
    }();
    return family;
}

// Symbol name → Material icon codepoint (the font package's own codepoint list).
const QHash<QString, char16_t>& symbolMap() {
    // Several names share a glyph. Keys match case-sensitively as whole strings, and any other
    // name is reported by glyph().
    static const QHash<QString, char16_t> map = {
        {QStringLiteral("waveform"), 0xe1b8},                         // graphic_eq
        {QStringLiteral("waveform.circle.fill"), 0xe1b8},             // graphic_eq
        {QStringLiteral("waveform.path"), 0xe176},                    // waves
        {QStringLiteral("waveform.path.ecg"), 0xeaa2},                // monitor_heart
        {QStringLiteral("metronome"), 0xe01b},                        // av_timer
        {QStringLiteral("speaker.fill"), 0xe04e},                     // volume_mute
        {QStringLiteral("speaker.wave.1"), 0xe04d},                   // volume_down
        {QStringLiteral("speaker.wave.2"), 0xe050},                   // volume_up
        {QStringLiteral("speaker.wave.3"), 0xe050},                   // volume_up
        {QStringLiteral("keyboard"), 0xe312},                         // keyboard
        {QStringLiteral("keyboard.chevron.compact.left"), 0xe31a},    // keyboard_hide
        {QStringLiteral("arrow.counterclockwise"), 0xe042},           // replay
        {QStringLiteral("arrow.clockwise"), 0xe5d5},                  // refresh
        {QStringLiteral("arrow.uturn.backward"), 0xe166},             // undo
        {QStringLiteral("arrow.right"), 0xe5c8},                      // arrow_forward
        {QStringLiteral("arrow.up.circle.fill"), 0xf182},             // arrow_circle_up
        {QStringLiteral("arrow.down.circle.fill"), 0xf181},           // arrow_circle_down
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe028},      // loop
        {QStringLiteral("clock.arrow.2.circlepath"), 0xe923},         // update
        {QStringLiteral("play.fill"), 0xe037},                        // play_arrow
        {QStringLiteral("pause.fill"), 0xe034},                       // pause
        {QStringLiteral("stop.fill"), 0xe047},                        // stop
        {QStringLiteral("play.rectangle.fill"), 0xf06a},              // smart_display
        {QStringLiteral("cpu"), 0xe322},                              // memory
        {QStringLiteral("dot.radiowaves.left.and.right"), 0xe51e},    // sensors
        {QStringLiteral("dot.radiowaves.forward"), 0xe0e5},           // rss_feed
        {QStringLiteral("dot.scope"), 0xe39e},                        // adjust
        {QStringLiteral("megaphone.fill"), 0xef49},                   // campaign
        {QStringLiteral("music.note"), 0xe405},                       // music_note
        {QStringLiteral("music.note.list"), 0xe03d},                  // queue_music
        {QStringLiteral("plus.circle.fill"), 0xe147},                 // add_circle
        {QStringLiteral("trash"), 0xe872},                            // delete
        {QStringLiteral("mappin.circle"), 0xe55f},                    // place
        {QStringLiteral("slider.vertical.3"), 0xe429},                // tune
        {QStringLiteral("slider.horizontal.3"), 0xe429},              // tune
        {QStringLiteral("flame"), 0xef55},                            // local_fire_department
        {QStringLiteral("gauge.with.dots.needle.67percent"), 0xe9e4}, // speed
        {QStringLiteral("timer"), 0xe425},                            // timer
        {QStringLiteral("wind"), 0xefd8},                             // air
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},    // warning
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},      // error
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},                // cancel
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},            // check_circle
        {QStringLiteral("checkmark"), 0xe5ca},                        // check
        {QStringLiteral("doc.on.doc"), 0xe14d},                       // content_copy
        {QStringLiteral("chevron.left"), 0xe5cb},                     // chevron_left
        {QStringLiteral("chevron.right"), 0xe5cc},                    // chevron_right
        {QStringLiteral("wrench.and.screwdriver.fill"), 0xe869},      // build
        {QStringLiteral("heart.fill"), 0xe87d},                       // favorite
        {QStringLiteral("bell.fill"), 0xe7f4},                        // notifications
        {QStringLiteral("moon.fill"), 0xe51c},                        // dark_mode
        {QStringLiteral("gearshape"), 0xe8b8},                        // settings
        {QStringLiteral("cursorarrow"), 0xe569},                      // near_me
    };
    return map;
}

} // namespace

QChar Symbols::glyph(QStringView name) {
    // A QHash keyed by QString needs an owning string, so the view is copied for the lookup.
    const auto found = symbolMap().constFind(name.toString());
    if (found != symbolMap().constEnd()) {
        return QChar(found.value());
    }
    // Static set of names already warned about: each unknown name is logged only on its first
    // lookup, however many paints ask for it.
    static QSet<QString> reported;
    if (!reported.contains(name.toString())) {
        reported.insert(name.toString());
        qCWarning(vorlixKit).noquote() << QStringLiteral("Unknown symbol name: ") + name.toString();
    }
    // A null character tells draw() to skip painting.
    return QChar();
}

QFont Symbols::font(int textPixelSize) {
    QFont font(iconFamily());
    // The pixel size is the box side, not the text size, so the glyph's em box fills the square;
    // text of 14 px gives a 17 px font.
    font.setPixelSize(boxSize(textPixelSize));
    // Without merging, Qt takes no missing glyph from another font, so a character the icon font
    // lacks shows as that font's missing-glyph mark rather than as a letter from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Calls iconFamily() only for its one-time side effect of adding the font file.
void Symbols::loadFont() {
    (void)iconFamily();
}

int Symbols::boxSize(int textPixelSize) {
    // Scales by 1.2 and rounds to nearest: 10 gives 12, 11 gives 13 (from 13.2), 13 gives 16 (from
    // 15.6).
    return static_cast<int>(std::lround(textPixelSize * 1.2));
}

void Symbols::draw(QPainter& painter, const QRectF& rect, QStringView name, const QBrush& brush,
                   int textPixelSize, Qt::Alignment alignment) {
    const QChar character = glyph(name);
    // An unknown name leaves the painter untouched.
    if (character.isNull()) {
        return;
    }
    // save() and restore() keep the font and pen set below from leaking into the caller's painter.
    painter.save();
    painter.setFont(font(textPixelSize));
    // drawText colours glyphs with the pen, so the brush, which may be a gradient, goes in through
    // a cosmetic zero-width pen.
    painter.setPen(QPen(brush, 0));
    painter.drawText(rect, static_cast<int>(alignment), QString(character));
    painter.restore();
}

} // namespace vorlix
