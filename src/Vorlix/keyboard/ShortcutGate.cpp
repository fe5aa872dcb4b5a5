/*
 * Decides whether application shortcuts should stand aside. They do when a popup is open, when a
 * modal widget lacks the keep-shortcuts property, or when focus is in an editable text widget.
 * Dialogs opt in through keepShortcutsWhileOpen, which sets a dynamic property that is read back
 * here.
 */
#include "Vorlix/keyboard/ShortcutGate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace vorlix {

namespace {

constexpr char kKeepsShortcutsProperty[] = "vorlixKeepsShortcuts";

} // namespace

bool ShortcutGate::isTextInput(const QWidget* widget) {
    if (widget == nullptr) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(widget) != nullptr ||
        qobject_cast<const QTextEdit*>(widget) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(widget) != nullptr) {
        return true;
    }
    // Only an editable combo box takes typed text; for spin boxes, a read-only one lets shortcuts
    // through.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
        return !spin->isReadOnly();
    }
    return false;
}

bool ShortcutGate::shortcutsSuspended() {
    // An open menu or list popup reads the keys itself (type-ahead, arrows, Return).
    if (QApplication::activePopupWidget() != nullptr) {
        return true;
    }
    if (const QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && !modal->property(kKeepsShortcutsProperty).toBool()) {
        return true;
    }
    // With no focus widget this returns false, and shortcuts stay live.
    return isTextInput(QApplication::focusWidget());
}

void ShortcutGate::keepShortcutsWhileOpen(QWidget* dialog) {
    if (dialog != nullptr) {
        dialog->setProperty(kKeepsShortcutsProperty, true);
    }
}

} // namespace vorlix
