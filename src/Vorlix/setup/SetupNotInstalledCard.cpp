/*
 * Builds the view shown when yt-dlp is missing. From top to bottom: a red header card, three
 * numbered step pills joined by arrows, the command box, two big buttons that share a row equally,
 * and a centred skip link. Each action in Actions is moved into the control that triggers it.
 * setCopied later forwards the copied state to the command box.
 */
#include "Vorlix/setup/SetupNotInstalledCard.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/setup/SetupCommandBox.h"
#include "Vorlix/setup/SetupGlassCard.h"
#include "Vorlix/setup/SetupIconBadge.h"
#include "Vorlix/setup/SetupStatusRow.h"
#include "Vorlix/setup/SetupStepPill.h"

#include <QHBoxLayout>

#include <QVBoxLayout>
#include <algorithm>

namespace vorlix {

namespace {

// The two big buttons share this look: a 14-point title, 13 pixels above and below, corners
// rounded 8. There is no side padding because the row sets their widths.
LabelButton::Look bigButtonLook(const QString& symbol, const QColor& fill, const QColor& content,
                                QFont::Weight weight) {
    LabelButton::Look look;
    look.symbol = symbol;
    look.titleFont = Fonts::system(14, weight);
    look.foreground = content;
    look.padding = QMargins(0, 13, 0, 13);
    look.spacing = 8;
    look.cornerRadius = 8.0;
    look.fill = fill;
    return look;
}

} // namespace

SetupNotInstalledCard::SetupNotInstalledCard(const QString& command, Actions actions, QWidget* parent)
    : QWidget(parent) {
    const QColor red = Color::hex(u"f87171");
    const QColor dim = Color::hex(u"565370");

    auto* explanation = new TextLabel(
        QStringLiteral(
            "Required for YouTube downloads. Install it in one click or run one Terminal command."),
        Fonts::system(13), Color::hex(u"9d9ab0"));
    // Wraps onto as many lines as the width needs; never cut short.
    explanation->setMaximumLines(0);
    auto* headerContent = new SetupStatusRow(
        new SetupIconBadge(QStringLiteral("exclamationmark.circle.fill"), red),
        QStringLiteral("yt-dlp not found"), Fonts::system(16, QFont::Bold), explanation, 3);
    headerCard_ = new SetupGlassCard(headerContent, red);

    auto* stepRow = new QHBoxLayout;
    stepRow->setSpacing(10);
    stepRow->addStretch(1);
    // Each step is a number, a label and a hex colour, turned into one pill.
    const struct {
        const char16_t* number;
        const char16_t* label;
        const char16_t* colour;
    } steps[] = {{u"01", u"Open Terminal", u"e879f9"},
                 {u"02", u"Paste command", u"a78bfa"},
                 {u"03", u"Recheck below", u"19d59e"}};
    for (const auto& step : steps) {
        // steps_ is still empty for the first pill, so an arrow goes only between pills: three
        // pills, two arrows.
        if (!steps_.isEmpty()) {
            stepRow->addWidget(new SymbolView(QStringLiteral("arrow.right"), dim, 11));
        }
        auto* pill = new SetupStepPill(QString::fromUtf16(step.number), QString::fromUtf16(step.label),
                                       Color::hex(step.colour));
        steps_ << pill;
        stepRow->addWidget(pill);
    }
    stepRow->addStretch(1);

    // The copy callback goes to the command box, which setCopied later updates.
    commandBox_ = new SetupCommandBox(command, std::move(actions.copyCommand));

    installButton_ = new LabelButton(QStringLiteral("Auto-Install yt-dlp"),
                                     bigButtonLook(QStringLiteral("arrow.down.circle.fill"),
                                                   Color::hex(u"e879f9"), Color::hex(u"09080c"), QFont::Bold),
                                     std::move(actions.autoInstall));
    LabelButton::Look checkLook =
        bigButtonLook(QStringLiteral("arrow.clockwise"), Color::hex(u"17141f"), Qt::white, QFont::DemiBold);
    // Check Again has a dark fill plus an outline, setting it apart from the bright install
    // button.
    checkLook.stroke = Color::hex(u"302c3e");
    checkAgainButton_ =
        new LabelButton(QStringLiteral("Check Again"), checkLook, std::move(actions.checkAgain));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(12);
    // Natural widths are measured before the size policies change. Titles needing 180 and 130
    // pixels give both buttons a minimum of 212 (180 + 2 × 16).
    const int widest = std::max(installButton_->sizeHint().width(), checkAgainButton_->sizeHint().width());
    for (LabelButton* button : {installButton_, checkAgainButton_}) {
        // The two share the row equally, whatever their titles, and never cut a title short.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The Ignored policy and equal stretch split the row evenly, while the shared minimum
        // keeps the longer title whole.
        button->setMinimumWidth(widest + 2 * 16);
        buttonRow->addWidget(button, 1);
    }

    LabelButton::Look skipLook;
    skipLook.titleFont = Fonts::system(12);
    skipLook.titleFont.setUnderline(true);
    // Underlined, dim text with no fill makes the skip action look like a link.
    skipLook.foreground = dim;
    skipLink_ = new LabelButton(QStringLiteral("Skip for now — launch without YouTube downloads"), skipLook,
                                std::move(actions.skip));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(headerCard_);
    layout->addLayout(stepRow);
    layout->addWidget(commandBox_);
    layout->addLayout(buttonRow);
    // Centred at its natural width instead of stretched across the column.
    layout->addWidget(skipLink_, 0, Qt::AlignHCenter);
}

void SetupNotInstalledCard::setCopied(bool copied, bool animated) {
    // Forwards the state; the command box decides how to show it.
    commandBox_->setCopied(copied, animated);
}

} // namespace vorlix
