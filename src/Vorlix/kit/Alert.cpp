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
        }
        // The box closes on any button; the flag goes down before the action, so an action
        // that raises the alert again is not undone.
        QObject::connect(pushButton, &QPushButton::clicked, box, [dismissed, action = button.action] {
            if (dismissed) {
                dismissed();
            }
            if (action) {
                action();
            }
        });
    }
    box->setEscapeButton(cancel);
    box->setDefaultButton(plainDefault != nullptr ? plainDefault : cancel);
    box->open();
    return box;
}

} // namespace vorlix
