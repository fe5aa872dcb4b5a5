#include "Vorlix/kit/Alert.h"

#include <QMessageBox>
#include <QPushButton>

namespace vorlix {

QMessageBox* presentAlert(QWidget* parent, const QString& title, const QString& message,
                          const std::vector<AlertButton>& buttons, std::function<void()> dismissed) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* plainDefault = nullptr;
    QPushButton* cancel = nullptr;
    std::vector<std::pair<QAbstractButton*, std::function<void()>>> actions;
    std::function<void()> cancelAction;
    for (const AlertButton& button : buttons) {
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        if (button.role == AlertButton::Role::cancel) {
            role = QMessageBox::RejectRole;
        } else if (button.role == AlertButton::Role::destructive) {
            role = QMessageBox::DestructiveRole;
        }
        QPushButton* pushButton = box->addButton(button.text, role);
        if (button.role == AlertButton::Role::plain && plainDefault == nullptr) {
            plainDefault = pushButton;
        }
        if (button.role == AlertButton::Role::cancel) {
            cancel = pushButton;
            cancelAction = button.action;
        }
        actions.emplace_back(pushButton, button.action);
    }
    // However the box closes (a button, Escape, the window's close button), the flag goes
    // down first, so an action that raises the alert again is not undone; then the chosen
    // button acts, the cancel one when none was chosen.
    QObject::connect(box, &QDialog::finished, box,
                     [box, actions = std::move(actions), cancelAction, dismissed = std::move(dismissed)] {
                         if (dismissed) {
                             dismissed();
                         }
                         std::function<void()> action = cancelAction;
                         for (const auto& [button, buttonAction] : actions) {
                             if (button == box->clickedButton()) {
                                 action = buttonAction;
                             }
                         }
                         if (action) {
                             action();
                         }
                     });
    box->setEscapeButton(cancel);
    box->setDefaultButton(plainDefault != nullptr ? plainDefault : cancel);
    box->open();
    return box;
}

} // namespace vorlix
