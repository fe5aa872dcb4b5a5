#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace vorlix {

class LabelButton;
class SetupCommandBox;
class SetupGlassCard;
class SetupStepPill;

// Shown when no yt-dlp was found: a header card in "f87171" saying what is missing, the
// three manual steps, the terminal command with its copy button, "Auto-Install yt-dlp" and
// "Check Again" sharing a row equally, and a link that skips setup.
class SetupNotInstalledCard : public QWidget {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> copyCommand;
        std::function<void()> autoInstall;
        std::function<void()> checkAgain;
        std::function<void()> skip;
    };

    SetupNotInstalledCard(const QString& command, Actions actions, QWidget* parent = nullptr);

    void setCopied(bool copied, bool animated = true);

    SetupGlassCard* headerCard() const { return headerCard_; }
    const QList<SetupStepPill*>& steps() const { return steps_; }
    SetupCommandBox* commandBox() const { return commandBox_; }
    LabelButton* installButton() const { return installButton_; }
    LabelButton* checkAgainButton() const { return checkAgainButton_; }
    LabelButton* skipLink() const { return skipLink_; }

  private:
    SetupGlassCard* headerCard_;
    QList<SetupStepPill*> steps_;
    SetupCommandBox* commandBox_;
    LabelButton* installButton_;
    LabelButton* checkAgainButton_;
    LabelButton* skipLink_;
};

} // namespace vorlix
