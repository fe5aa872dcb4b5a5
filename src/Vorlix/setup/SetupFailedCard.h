#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace vorlix {

class LabelButton;
class SetupGlassCard;
class TextLabel;

// Shown when the installation failed: a card in "f87171" with "Auto-install failed" and the
// last three lines of the message (where the reason stands in a long output), a hint, and
// "Check Again" and "Skip for now".
class SetupFailedCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int messageLines = 3;

    SetupFailedCard(const QString& message, std::function<void()> checkAgain, std::function<void()> skip,
                    QWidget* parent = nullptr);

    SetupGlassCard* card() const { return card_; }
    TextLabel* messageText() const { return messageText_; }
    LabelButton* checkAgainButton() const { return checkAgain_; }
    LabelButton* skipButton() const { return skip_; }

  private:
    SetupGlassCard* card_;
    TextLabel* messageText_;
    LabelButton* checkAgain_;
    LabelButton* skip_;
};

} // namespace vorlix
