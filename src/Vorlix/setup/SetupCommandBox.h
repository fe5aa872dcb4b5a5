#pragma once

#include "Vorlix/kit/LabelButton.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QVariantAnimation;

namespace vorlix {

// The terminal command of the not-installed card: a caption bar ("TERMINAL COMMAND" and the
// copy button) over a strip that holds the command on one line. The command can be selected
// with the pointer and copied by the desktop's own means as well; a command wider than the
// strip scrolls sideways, without a scroll bar. Corners rounded 10, outlined in "252230".
class SetupCommandBox : public QWidget {
    Q_OBJECT

  public:
    static constexpr qreal cornerRadius = 10.0;
    // The copy button's colours change over this long; its symbol and title at once.
    static constexpr int switchMilliseconds = 350;

    SetupCommandBox(const QString& command, std::function<void()> copy, QWidget* parent = nullptr);

    // The copy button's look follows the copied flag ("Copy" or "Copied!").
    void setCopied(bool copied, bool animated = true);
    static LabelButton::Look copyButtonLook(bool copied);
    static QString copyButtonTitle(bool copied);

    LabelButton* copyButton() const { return copyButton_; }
    QLineEdit* commandField() const { return commandField_; }
    QRect captionBarGeometry() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The look `fraction` of the way from the look before the latest switch to the new one;
    // the new symbol and title show from the start.
    void showCopyLook(double fraction);

    QWidget* captionBar_;
    LabelButton* copyButton_;
    QLineEdit* commandField_;
    QVariantAnimation* copySwitch_;
    LabelButton::Look switchedFrom_;
    bool copied_ = false;
};

} // namespace vorlix
