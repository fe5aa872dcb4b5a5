#include "Vorlix/kit/Fonts.h"

#include "Vorlix/kit/Symbols.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace vorlix {

QFont Fonts::system(int pixelSize, QFont::Weight weight, FontDesign design, qreal tracking) {
    // The symbol font goes in before the first text is measured: added later, in the middle
    // of the first frame, it made Qt load every font of the desk a second time.
    static const bool symbolsLoaded = (Symbols::loadFont(), true);
    (void)symbolsLoaded;
    QFont font = design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                  : QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (tracking != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

QFont Fonts::style(TextStyle style, FontDesign design) {
    return system(pixelSize(style), style == TextStyle::headline ? QFont::Bold : QFont::Normal, design);
}

int Fonts::pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

} // namespace vorlix
