#pragma once

#include <QString>
#include <QWidget>

namespace vorlix {

class SetupGlassCard;
class TextLabel;

// Shown while the installation runs: a card in "a78bfa" with a spinner, "Installing
// yt-dlp…" and a hint, and under them, once there is a log, its latest four lines in a dark
// box, green on black, as the output arrives. It offers nothing to click.
class SetupInstallingCard : public QWidget {
    Q_OBJECT

  public:
    static constexpr int logLines = 4;

    explicit SetupInstallingCard(QWidget* parent = nullptr);

    // Shows the log; an empty one hides the box.
    void setLog(const QString& log);

    SetupGlassCard* card() const { return card_; }
    QWidget* logBox() const { return logBox_; }
    TextLabel* logText() const { return logText_; }

  private:
    SetupGlassCard* card_;
    QWidget* logBox_;
    TextLabel* logText_;
};

} // namespace vorlix
