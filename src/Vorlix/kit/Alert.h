#pragma once

#include <QString>

#include <functional>
#include <vector>

class QMessageBox;
class QWidget;

namespace vorlix {

struct AlertButton {
    enum class Role { plain, cancel, destructive };
    QString text;
    Role role = Role::plain;
    std::function<void()> action;
};

// Shows an alert the user must answer: a window-modal QMessageBox titled `title` (also
// its headline) with `message` below, shown verbatim. The buttons are added in the given
// order with their roles (cancel → RejectRole and the Escape key, destructive →
// DestructiveRole, plain → ActionRole); the desktop's button layout then places them as
// its own dialogs do. The box is wide enough to read: each line of the message takes one
// line, or two when it is long, never the narrow column of the title and buttons. Return
// picks the first plain button, else the cancel one, never a destructive one. Any way of
// closing it runs `dismissed` first, then the chosen button's action (the cancel button's
// when it was closed otherwise). Returns at once; the box deletes itself when closed.
QMessageBox* presentAlert(QWidget* parent, const QString& title, const QString& message,
                          const std::vector<AlertButton>& buttons, std::function<void()> dismissed = {});

} // namespace vorlix
