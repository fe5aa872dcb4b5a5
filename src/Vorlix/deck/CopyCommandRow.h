#pragma once

#include <QString>
#include <QWidget>

namespace vorlix {

class LabelButton;
class TextLabel;

// One command of the yt-dlp installation guide: the command on one line (cut short on
// screen when narrow) in the fixed font on black, and a "Copy" button that puts exactly
// that command, whole, on the clipboard as plain text.
class CopyCommandRow : public QWidget {
    Q_OBJECT

  public:
    explicit CopyCommandRow(const QString& command, QWidget* parent = nullptr);

    const QString& command() const { return command_; }
    TextLabel* commandLabel() const { return commandLabel_; }
    LabelButton* copyButton() const { return copyButton_; }

    // Clears the clipboard, then writes the command to it.
    void copy() const;

  private:
    QString command_;
    TextLabel* commandLabel_;
    LabelButton* copyButton_;
};

} // namespace vorlix
