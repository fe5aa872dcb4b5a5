/*
 * Builds the setup screen's two button looks as fresh LabelButton::Look values on each call. Any
 * field not set here keeps Look's default.
 */
#include "Vorlix/setup/SetupButtonStyles.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"

namespace vorlix {

LabelButton::Look SetupButtonStyles::secondary() {
    LabelButton::Look look;
    look.titleFont = Fonts::system(13, QFont::DemiBold);
    look.foreground = Qt::white;
    look.padding = QMargins(20, 11, 20, 11);
    look.cornerRadius = 8.0;
    look.fill = Color::hex(u"17141f");
    look.stroke = Color::hex(u"302c3e");
    look.pressedOpacity = 0.8;
    return look;
}

// The skip look sets no fill, stroke or corner radius, so it shows as bare text.
LabelButton::Look SetupButtonStyles::skip() {
    LabelButton::Look look;
    look.titleFont = Fonts::system(13);
    look.foreground = Color::hex(u"565370");
    look.padding = QMargins(20, 11, 20, 11);
    look.pressedOpacity = 0.6;
    return look;
}

} // namespace vorlix
