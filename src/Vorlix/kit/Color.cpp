/*
 * Turns hexadecimal text, a fixed table of named colours and opacity factors into QColor values,
 * and builds the dark palette from them. hex trims the text, parses it, then picks a layout by the
 * trimmed length. named looks up the table and goes through withOpacity. between guards the two
 * ends and defers to mix, which interpolates in premultiplied form.
 */
#include "Vorlix/kit/Color.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// This is the trim test: '#', spaces and punctuation fall away, but a letter such as 'g' stays and
// counts toward the length.
bool isLetterMarkOrDigit(char32_t character) {
    return QChar::isLetterOrNumber(character) || QChar::isMark(character);
}

// Returns the value of one hexadecimal digit in either case, or -1 for anything else, which ends
// the parse.
int hexDigit(char32_t character) {
    if (character >= U'0' && character <= U'9') {
        return static_cast<int>(character - U'0');
    }
    if (character >= U'a' && character <= U'f') {
        return static_cast<int>(character - U'a') + 10;
    }
    if (character >= U'A' && character <= U'F') {
        return static_cast<int>(character - U'A') + 10;
    }
    return -1;
}

// Takes 0…255 components in ARGB order, as the hex layouts produce them, and scales each to the
// 0…1 floating range.
QColor fromComponents(quint64 alpha, quint64 red, quint64 green, quint64 blue) {
    return QColor::fromRgbF(static_cast<float>(static_cast<double>(red) / 255.0),
                            static_cast<float>(static_cast<double>(green) / 255.0),
                            static_cast<float>(static_cast<double>(blue) / 255.0),
                            static_cast<float>(static_cast<double>(alpha) / 255.0));
}

} // namespace

QColor Color::hex(QStringView text) {
    // Whole characters, not UTF-16 units: the length is counted the way a reader sees it.
    const QList<uint> characters = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = characters.size();
    while (begin < end && !isLetterMarkOrDigit(characters[begin])) {
        ++begin;
    }
    while (end > begin && !isLetterMarkOrDigit(characters[end - 1])) {
        --end;
    }
    // The 0x prefix is skipped only when a hex digit follows it, and it is still counted in end -
    // begin.
    qsizetype position = begin;
    if (end - position >= 2 && characters[position] == U'0' &&
        (characters[position + 1] == U'x' || characters[position + 1] == U'X') && end - position >= 3 &&
        hexDigit(characters[position + 2]) >= 0) {
        position += 2;
    }
    quint64 value = 0;
    // For example, "#0a0a0f" trims to six characters with value 0x0a0a0f, giving red 10, green 10,
    // blue 15. With "12g456" the parse stops at 'g' and the value is 0x12, yet the length is still
    // 6, so blue is 18 and red and green are 0.
    for (; position < end; ++position) {
        const int digit = hexDigit(characters[position]);
        if (digit < 0) {
            break;
        }
        value = (value << 4) | static_cast<quint64>(digit);
    }
    switch (end - begin) {
    case 3:
        // Multiplying each digit by 17 spreads 0…15 over 0…255, so "fff" gives 15 × 17 = 255 per
        // channel.
        return fromComponents(255, (value >> 8) * 17, ((value >> 4) & 15) * 17, (value & 15) * 17);
    case 6:
        return fromComponents(255, value >> 16, (value >> 8) & 255, value & 255);
    case 8:
        return fromComponents(value >> 24, (value >> 16) & 255, (value >> 8) & 255, value & 255);
    default:
        return fromComponents(1, 1, 1, 0);
    }
}

QColor Color::named(NamedColor name, double opacity) {
    static constexpr QRgb table[] = {
        qRgb(255, 69, 58),   // red
        qRgb(255, 159, 10),  // orange
        qRgb(255, 214, 10),  // yellow
        qRgb(48, 209, 88),   // green
        qRgb(102, 212, 207), // mint
        qRgb(64, 200, 224),  // teal
        qRgb(100, 210, 255), // cyan
        qRgb(10, 132, 255),  // blue
        qRgb(94, 92, 230),   // indigo
        qRgb(191, 90, 242),  // purple
        qRgb(255, 55, 95),   // pink
        qRgb(172, 142, 104), // brown
        qRgb(142, 142, 147), // gray
        qRgb(255, 255, 255), // white
        qRgb(0, 0, 0),       // black
    };
    return withOpacity(QColor(table[static_cast<int>(name)]), opacity);
}

QColor Color::between(const QColor& from, const QColor& to, double fraction) {
    // The test is written as !(fraction > 0.0) so that NaN, like zero and negatives, returns from
    // unchanged.
    if (!(fraction > 0.0)) {
        return from;
    }
    return fraction >= 1.0 ? to : mix(from, to, fraction);
}

QColor Color::mix(const QColor& from, const QColor& to, double fraction) {
    const float t = static_cast<float>(std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0));
    const float alpha = from.alphaF() + (to.alphaF() - from.alphaF()) * t;
    // For a fully transparent result the channels would divide by zero, so transparent black is
    // returned instead.
    if (alpha <= 0.0f) {
        return QColor::fromRgbF(0, 0, 0, 0);
    }
    // Each channel is interpolated premultiplied by its alpha, then divided back out. From
    // transparent red to opaque blue at 0.5, alpha is 0.5, blue is (0 + 1 × 0.5) / 0.5 = 1 and red
    // is 0, so the result is half-opaque blue with no red tint.
    const auto channel = [&](float a, float b) {
        const float premultiplied = a * from.alphaF() + (b * to.alphaF() - a * from.alphaF()) * t;
        return std::clamp(premultiplied / alpha, 0.0f, 1.0f);
    };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), alpha);
}

QColor Color::withOpacity(QColor colour, double opacity) {
    const double clamped = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    // This multiplies the existing alpha rather than replacing it: 0.6 opacity times 0.5 leaves
    // 0.3.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * clamped));
    return colour;
}

QPalette Color::deskPalette() {
    QPalette palette;
    const QColor window = hex(u"14141f");
    const QColor base = hex(u"0f0f1a");
    const QColor text = named(NamedColor::white, 0.92);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, hex(u"22222f"));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, hex(u"22222f"));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, named(NamedColor::gray));
    palette.setColor(QPalette::Highlight, named(NamedColor::cyan, 0.6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, hex(u"3a3a4a"));
    palette.setColor(QPalette::Midlight, hex(u"2a2a3a"));
    palette.setColor(QPalette::Mid, hex(u"1f1f2c"));
    palette.setColor(QPalette::Dark, hex(u"0a0a0f"));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group sets every group, so these three calls must come after it to
    // override only Disabled.
    palette.setColor(QPalette::Disabled, QPalette::Text, named(NamedColor::gray));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, named(NamedColor::gray));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, named(NamedColor::gray));
    return palette;
}

} // namespace vorlix
