#pragma once

class QWidget;

namespace vorlix {

// When the keyboard belongs to something other than the shortcuts.
struct ShortcutGate {
    // True while a text field or text view has the focus (a line edit, a text edit, an
    // editable combo box or spin box), a menu or list popup is open, or a modal dialog
    // other than one that keeps the shortcuts is open.
    static bool shortcutsSuspended();
    static bool isTextInput(const QWidget* widget);
    // Lets the shortcuts work while `dialog` is the open modal dialog (the keyboard
    // trainer, whose lesson asks for the keys). Give it no focusable text views.
    static void keepShortcutsWhileOpen(QWidget* dialog);
};

} // namespace vorlix
