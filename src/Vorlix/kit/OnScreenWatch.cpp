/*
 * Decides whether a widget can be seen by filtering events on it and on every widget it lies in.
 * It recomputes after each relevant event and emits changed only when the answer flips. On any
 * reparenting the chain of watched widgets is rebuilt before the state is looked at again.
 */
#include "Vorlix/kit/OnScreenWatch.h"

#include <QEvent>
#include <QWidget>

namespace vorlix {

OnScreenWatch::OnScreenWatch(QWidget& widget) : QObject(&widget), widget_(widget) {
    watchParents();
    look();
}

void OnScreenWatch::watchParents() {
    // Filters on the old chain come off first; QPointer skips widgets already destroyed.
    for (const QPointer<QWidget>& watched : std::as_const(watched_)) {
        if (watched != nullptr) {
            watched->removeEventFilter(this);
        }
    }
    watched_.clear();
    for (QWidget* widget = &widget_; widget != nullptr; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched_ << widget;
    }
}

bool OnScreenWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watchParents();
        look();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == &widget_) {
            // Only a spontaneous hide of the widget itself marks it unmapped; any show of it
            // clears the mark.
            unmapped_ = event->spontaneous() && event->type() == QEvent::Hide;
        }
        look();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        look();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void OnScreenWatch::look() {
    const QWidget* window = widget_.window();
    const bool onScreen =
        widget_.isVisible() && !unmapped_ && !window->isMinimized() && !widget_.visibleRegion().isEmpty();
    if (onScreen != onScreen_) {
        onScreen_ = onScreen;
        emit changed(onScreen);
    }
}

} // namespace vorlix
