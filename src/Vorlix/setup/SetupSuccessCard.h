#pragma once

#include <QWidget>

#include <functional>

namespace vorlix {

class LabelButton;
class SetupGlassCard;

// Shown when yt-dlp was found or installed: a card in "19d59e" saying so, and a "Launch
// Vorlix" button. The screen hands over by itself 1.5 s after this shows; the button does it
// at once.
class SetupSuccessCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int launchButtonWidth = 280;

    explicit SetupSuccessCard(std::function<void()> launch, QWidget* parent = nullptr);

    SetupGlassCard* card() const { return card_; }
    LabelButton* launchButton() const { return launchButton_; }

  private:
    SetupGlassCard* card_;
    LabelButton* launchButton_;
};

} // namespace vorlix
