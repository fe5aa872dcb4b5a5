#include "Vorlix/kit/Alert.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace vorlix {

namespace {

// A message line wider than this takes two lines; no alert is laid out wider than the other
// limit, so it fits a small display (longer lines then take more).
constexpr int oneLineLimit = 480;
constexpr int widestMessage = 720;

// How wide an alert lays out `message` in `font`: its longest line on one line, or on two
// when that is wider than the limit.
int messageWidth(const QString& message, const QFont& font) {
    const QFontMetrics metrics(font);
    int longest = 0;
    for (const QString& line : message.split(u'\n')) {
        longest = std::max(longest, metrics.horizontalAdvance(line));
    }
    // Two lines of half the width each, with room for the word that does not break evenly.
    const int width = longest <= oneLineLimit ? longest : longest / 2 + metrics.averageCharWidth() * 12;
    return std::min({longest, width, widestMessage}) + 1;
}

} // namespace

QMessageBox* presentAlert(QWidget* parent, const QString& title, const QString& message,
                          const std::vector<AlertButton>& buttons, std::function<void()> dismissed) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // Left alone, the box is as narrow as its title and buttons and breaks the message into
    // a column of short lines.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setMinimumWidth(messageWidth(message, informative->font()));
    }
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
