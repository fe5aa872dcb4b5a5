#pragma once

#include <QColor>
#include <QPalette>
#include <QStringView>

namespace vorlix {

// The desk's named colours, in their dark appearance (the desk is always dark).
enum class NamedColor {
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    brown,
    gray,
    white,
    black
};

// The one place colours come from: hexadecimal text, the named colour table and opacity.
struct Color {
    // Colour from hexadecimal text of 3 (RGB, each digit × 17), 6 (RRGGBB) or 8 (AARRGGBB)
    // characters. Characters that are neither letters, marks nor digits are trimmed from
    // both ends ("#0a0a0f", " fff "); the rest is read as one hexadecimal number, with an
    // optional 0x, up to its first non-digit. The length decides the layout, so "0xAB" is
    // four characters. Any other length (the empty text included) gives the practically
    // invisible red 1/255, green 1/255, blue 0 at opacity 1/255. Never fails.
    static QColor hex(QStringView text);

    static QColor named(NamedColor name, double opacity = 1.0);
    // `colour` with its opacity multiplied by `opacity` (0...1; NaN counts as 0).
    static QColor withOpacity(QColor colour, double opacity);
    // The colour `fraction` of the way from `from` to `to` (each channel and the opacity,
    // premultiplied, so a transparent end takes on the other's hue), for animated changes.
    static QColor mix(const QColor& from, const QColor& to, double fraction);
    // As mix, but exactly `from` up to the start (and for NaN) and exactly `to` from the end
    // on, so a settled change shows its colours unaltered.
    static QColor between(const QColor& from, const QColor& to, double fraction);

    // The dark palette of the desk's windows, dialogs and scroll bars.
    static QPalette deskPalette();
};

} // namespace vorlix
