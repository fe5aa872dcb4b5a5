#pragma once

#include <QWidget>

namespace vorlix {

class SetupGlassCard;

// Shown while yt-dlp is looked for: a card in the default accent with a turning spinner and
// "Checking for yt-dlp…", centred. It offers nothing to click.
class SetupCheckingCard : public QWidget {
    Q_OBJECT

  public:
    explicit SetupCheckingCard(QWidget* parent = nullptr);

    SetupGlassCard* card() const { return card_; }

  private:
    SetupGlassCard* card_;
};

} // namespace vorlix
