#include "Vorlix/kit/NeonTextFieldStyle.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"

#include <QLineEdit>

namespace vorlix {

void applyNeonTextFieldStyle(QLineEdit* field) {
    const QColor outline = Color::named(NamedColor::cyan, 0.6);
    field->setFont(Fonts::system(13, QFont::Medium));
    // A style sheet on the one field draws frame, padding and caret colour together; the
    // padding counts from inside the 1-pixel outline.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: black; color: white; border: 1px solid "
                                        "rgba(%1, %2, %3, %4); border-radius: 6px; padding: 9px 11px; }")
                             .arg(outline.red())
                             .arg(outline.green())
                             .arg(outline.blue())
                             .arg(outline.alpha()));
    field->setFocusPolicy(Qt::StrongFocus);
}

} // namespace vorlix
