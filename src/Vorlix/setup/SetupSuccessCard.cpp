/*
 * Builds the found or installed view: a glass card wrapping a status row (badge, title and detail
 * line), with a fixed-width launch button 24 pixels below it. The button runs the callback it was
 * given; the card and button are kept for the accessors.
 */
#include "Vorlix/setup/SetupSuccessCard.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/SetupGlassCard.h"
#include "Vorlix/setup/SetupIconBadge.h"
#include "Vorlix/setup/SetupStatusRow.h"

#include <QVBoxLayout>

namespace vorlix {

SetupSuccessCard::SetupSuccessCard(std::function<void()> launch, QWidget* parent) : QWidget(parent) {
    const QColor accent = Color::hex(u"19d59e");
    auto* content = new SetupStatusRow(
        new SetupIconBadge(QStringLiteral("checkmark.circle.fill"), accent),
        QStringLiteral("yt-dlp is installed"), Fonts::system(16, QFont::Bold),
        new TextLabel(QStringLiteral("YouTube downloads are ready — launching Vorlix now."),
                      Fonts::system(13), Color::hex(u"9d9ab0")),
        3);
    card_ = new SetupGlassCard(content, accent);

    LabelButton::Look look;
    look.symbol = QStringLiteral("play.fill");
    look.titleFont = Fonts::system(15, QFont::Bold);
    look.foreground = Color::hex(u"09080c");
    look.padding = QMargins(0, 14, 0, 14);
    look.spacing = 8;
    look.cornerRadius = 8.0;
    look.fill = Color::hex(u"e879f9");
    // The callback is moved into the button, which is its only holder in this widget.
    launchButton_ = new LabelButton(QStringLiteral("Launch Vorlix"), look, std::move(launch));
    // The fixed width, together with AlignHCenter below, keeps the button at 280 pixels and
    // centred instead of stretched across the card.
    launchButton_->setFixedWidth(launchButtonWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(card_);
    layout->addWidget(launchButton_, 0, Qt::AlignHCenter);
}

} // namespace vorlix
