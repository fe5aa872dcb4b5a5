#pragma once

#include "Vorlix/kit/LabelButton.h"

#include <QWidget>

#include <functional>

class QLineEdit;

namespace vorlix {

// The terminal command of the not-installed card: a caption bar ("TERMINAL COMMAND" and the
// copy button) over a strip that holds the command on one line. The command can be selected
// with the pointer and copied by the desktop's own means as well; a command wider than the
// strip scrolls sideways, without a scroll bar. Corners rounded 10, outlined in "252230".
class SetupCommandBox : public QWidget {
    Q_OBJECT

  public:
    static constexpr qreal cornerRadius = 10.0;

    SetupCommandBox(const QString& command, std::function<void()> copy, QWidget* parent = nullptr);

    // The copy button's look follows the copied flag ("Copy" or "Copied!").
    void setCopied(bool copied);
    static LabelButton::Look copyButtonLook(bool copied);
    static QString copyButtonTitle(bool copied);

    LabelButton* copyButton() const { return copyButton_; }
    QLineEdit* commandField() const { return commandField_; }
    QRect captionBarGeometry() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* captionBar_;
    LabelButton* copyButton_;
    QLineEdit* commandField_;
};

} // namespace vorlix
