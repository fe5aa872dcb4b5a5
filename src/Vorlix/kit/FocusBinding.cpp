/*
 * Watches the bound field through an event filter and keeps focused_ in step with its focus.
 * bind() moves the filter and reads the field's current focus, setFocused() moves the focus
 * itself, and store() emits focusedChanged only on a real change.
 */
#include "Vorlix/kit/FocusBinding.h"

#include <QEvent>
#include <QScrollArea>

namespace vorlix {

FocusBinding::FocusBinding(QObject* parent) : QObject(parent) {}

void FocusBinding::bind(QWidget* field) {
    if (field_ != nullptr) {
        // Takes the filter off the previous field so its events stop changing the flag.
        field_->removeEventFilter(this);
    }
    field_ = field;
    if (field_ != nullptr) {
        field_->installEventFilter(this);
    }
    store(field_ != nullptr && field_->hasFocus());
}

void FocusBinding::setFocused(bool focused) {
    if (field_ == nullptr || !field_->isVisible()) {
        store(false);
        return;
    }
    if (focused) {
        showInScrollAreas(field_);
        field_->activateWindow();
        field_->setFocus(Qt::OtherFocusReason);
    } else if (field_->hasFocus()) {
        field_->clearFocus();
    }
    store(focused);
}

void FocusBinding::showInScrollAreas(QWidget* field) {
    // Innermost first: an outer area then scrolls to where the inner one has put it.
    for (QWidget* ancestor = field->parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor)) {
            // Asks for a quarter of the viewport's height as vertical margin around the field.
            area->ensureWidgetVisible(field, 0, area->viewport()->height() / 4);
        }
    }
}

void FocusBinding::store(bool focused) {
    if (focused != focused_) {
        focused_ = focused;
        emit focusedChanged(focused);
    }
}

bool FocusBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::FocusIn) {
            store(true);
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            store(false);
        }
    }
    // Never consumes the event; the field still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace vorlix
