#pragma once

#include <QFont>

namespace vorlix {

// The desktop's text styles, in pixels: largeTitle 26, title 22, title2 17, title3 15,
// headline 13 bold, body 13, callout 12, subheadline 11, footnote, caption and caption2 10.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

// `rounded` keeps the desktop's family: a rounded face is not something every desktop has.
enum class FontDesign { standard, monospaced, rounded };

// Every font of the desk comes from here, so one screen never drifts from another.
struct Fonts {
    // The desktop's sans (or its fixed font for `monospaced`) at `pixelSize` logical pixels.
    // `tracking` adds that many pixels between letters.
    static QFont system(int pixelSize, QFont::Weight weight = QFont::Normal,
                        FontDesign design = FontDesign::standard, qreal tracking = 0.0);
    static QFont style(TextStyle style, FontDesign design = FontDesign::standard);
    static int pixelSize(TextStyle style);
};

} // namespace vorlix
