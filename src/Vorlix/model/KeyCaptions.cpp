/*
 * Turns modifier glyphs in key captions into this desktop's key names in two passes. A character
 * scan swaps each glyph found in kGlyphNames for its name, joining it with "+" to whatever
 * non-space character follows. Then whole-word regex replacements rename the running-text words
 * listed in kWordNames. shortcutKeyLabel assembles glyphs from modifier flags and sends them
 * through the same scan, so both rest on one table.
 */
#include "Vorlix/model/KeyCaptions.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace vorlix {

namespace {

struct GlyphName {
    QChar glyph;
    const char* name;
};
constexpr std::array<GlyphName, 4> kGlyphNames{{
    {QChar(0x2318), "Ctrl"},  // ⌘
    {QChar(0x2325), "Alt"},   // ⌥
    {QChar(0x2303), "Super"}, // ⌃
    {QChar(0x21E7), "Shift"}, // ⇧
}};

// The same keys named in running text.
constexpr std::array<std::pair<const char*, const char*>, 2> kWordNames{{
    {"Command", "Ctrl"},
    {"Option", "Alt"},
}};

// A linear scan of the four entries; null means the character is not a modifier glyph and is
// copied unchanged.
const char* nameOfGlyph(QChar character) {
    for (const GlyphName& entry : kGlyphNames) {
        if (entry.glyph == character) {
            return entry.name;
        }
    }
    return nullptr;
}

} // namespace

QString KeyCaptions::platformText(const QString& text) {
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char* name = nameOfGlyph(text[i]);
        if (name == nullptr) {
            result += text[i];
            continue;
        }
        result += QLatin1String(name);
        // Joined to the next key of the same chord; a glyph before a space or at the
        // end stands alone.
        if (i + 1 < text.size() && !text[i + 1].isSpace()) {
            // For example "⌘⇧K" becomes "Ctrl+Shift+K", while "⌘ " gives "Ctrl " with no joiner.
            result += QLatin1Char('+');
        }
    }
    // Compiled once on first use. The word boundaries keep longer words whole, so "Optional" is
    // left as it is.
    static const auto wordPatterns = [] {
        std::array<QRegularExpression, kWordNames.size()> patterns;
        for (std::size_t i = 0; i < kWordNames.size(); ++i) {
            patterns[i] =
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(kWordNames[i].first)));
        }
        return patterns;
    }();
    // Runs after the glyph pass. The names it writes are whole words only, so "Hold Option"
    // becomes "Hold Alt".
    for (std::size_t i = 0; i < kWordNames.size(); ++i) {
        result.replace(wordPatterns[i], QLatin1String(kWordNames[i].second));
    }
    return result;
}

QString KeyCaptions::shortcutKeyLabel(const QString& key, KeyModifiers modifiers) {
    QString glyphs;
    if (modifiers.testFlag(KeyModifier::ctrl)) {
        glyphs += QChar(0x2318);
    }
    if (modifiers.testFlag(KeyModifier::shift)) {
        glyphs += QChar(0x21E7);
    }
    if (modifiers.testFlag(KeyModifier::alt)) {
        glyphs += QChar(0x2325);
    }
    if (modifiers.testFlag(KeyModifier::super)) {
        glyphs += QChar(0x2303);
    }
    // A key that is a single space becomes "Space"; anything else is upper-cased, so "a" with Ctrl
    // and Shift yields "⌘⇧A" and then "Ctrl+Shift+A".
    glyphs += key == QLatin1String(" ") ? QStringLiteral("Space") : key.toUpper();
    return platformText(glyphs);
}

} // namespace vorlix
