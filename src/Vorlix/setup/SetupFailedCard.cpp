/*
 * Builds the view for a failed installation. A glass card holds a red cross, the title and the
 * tail of the failure message. Below it sit a centred hint and a centred row with "Check Again"
 * and "Skip for now", which run the callbacks the caller passed in.
 */
#include "Vorlix/setup/SetupFailedCard.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/SetupButtonStyles.h"
#include "Vorlix/setup/SetupGlassCard.h"
#include "Vorlix/setup/SetupLogLines.h"
#include "Vorlix/setup/SetupStatusRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlix {

SetupFailedCard::SetupFailedCard(const QString& message, std::function<void()> checkAgain,
                                 std::function<void()> skip, QWidget* parent)
    : QWidget(parent) {
    const QColor accent = Color::hex(u"f87171");
    // The text itself stays unchanged; only its end is shown.
    messageText_ =
        new TextLabel(setupLogLines(message, messageLines * 4),
                      Fonts::system(12, QFont::Normal, FontDesign::monospaced), Color::hex(u"9d9ab0"));
    // Long lines never widen the card.
    messageText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // setupLogLines kept twelve lines (messageLines * 4), but only three are shown. Lines that
    // wrap still fill the label, and showing the last lines keeps the end of the message, where
    // the reason usually is.
    messageText_->setMaximumLines(messageLines);
    messageText_->setShowsLastLines(true);
    auto* content = new SetupStatusRow(new SymbolView(QStringLiteral("xmark.circle.fill"), accent, 24),
                                       QStringLiteral("Auto-install failed"), Fonts::system(15, QFont::Bold),
                                       messageText_, 4);
    card_ = new SetupGlassCard(content, accent);

    auto* hint = new TextLabel(
        QStringLiteral("Try pasting the command above into Terminal manually, then click Check Again."),
        Fonts::system(13), Color::hex(u"9d9ab0"));
    // A limit of 0 lifts the line cap, so the hint wraps onto as many lines as the width needs.
    hint->setMaximumLines(0);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // The callbacks are moved into the buttons, which then own them.
    checkAgain_ =
        new LabelButton(QStringLiteral("Check Again"), SetupButtonStyles::secondary(), std::move(checkAgain));
    skip_ = new LabelButton(QStringLiteral("Skip for now"), SetupButtonStyles::skip(), std::move(skip));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Stretches on both sides centre the two buttons, with 12 pixels between them.
    buttons->addStretch(1);
    buttons->addWidget(checkAgain_);
    buttons->addWidget(skip_);
    buttons->addStretch(1);

    // No margins, so the card, hint and buttons span the widget's full width, 20 pixels apart.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(card_);
    layout->addWidget(hint);
    layout->addLayout(buttons);
}

} // namespace vorlix
