#include "Vorlix/trainer/VorlixKeyboardTrainerView.h"

#include "Vorlix/keyboard/ShortcutGate.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/TextLabel.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

VorlixKeyboardTrainerView::VorlixKeyboardTrainerView(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard Trainer"));
    setPalette(Color::deskPalette());
    setMinimumSize(560, 320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(new TextLabel(QStringLiteral("Keyboard Trainer"), Fonts::style(TextStyle::title2),
                                    Color::named(NamedColor::white)));
    column->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setFocusPolicy(Qt::NoFocus);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    ShortcutGate::keepShortcutsWhileOpen(this);
}

} // namespace vorlix
