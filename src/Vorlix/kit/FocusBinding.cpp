#include "Vorlix/kit/FocusBinding.h"

#include <QEvent>

namespace vorlix {

FocusBinding::FocusBinding(QObject* parent) : QObject(parent) {}

void FocusBinding::bind(QWidget* field) {
    if (field_ != nullptr) {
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
        field_->activateWindow();
        field_->setFocus(Qt::OtherFocusReason);
    } else if (field_->hasFocus()) {
        field_->clearFocus();
    }
    store(focused);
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
    return QObject::eventFilter(watched, event);
}

} // namespace vorlix
