/*
 * Builds the checking card once, in the constructor. A row holding a spinner and a label is
 * centred by equal stretches, wrapped in a glass card, and the card fills this widget with no
 * margins.
 */
#include "Vorlix/setup/SetupCheckingCard.h"

#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/SetupGlassCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

SetupCheckingCard::SetupCheckingCard(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The stretches on both sides share the spare width evenly, which keeps the spinner and label
    // together in the middle.
    row->addStretch(1);
    row->addWidget(new ActivitySpinner(SetupGlassCard::defaultAccent(), 0.9));
    row->addWidget(new TextLabel(QStringLiteral("Checking for yt-dlp…"), Fonts::system(15, QFont::Medium),
                                 Color::hex(u"9d9ab0")));
    row->addStretch(1);
    card_ = new SetupGlassCard(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the card to this widget's layout makes this widget its parent.
    layout->addWidget(card_);
}

} // namespace vorlix
