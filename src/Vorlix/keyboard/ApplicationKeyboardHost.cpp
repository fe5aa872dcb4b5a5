#include "Vorlix/keyboard/ApplicationKeyboardHost.h"

#include "Vorlix/keyboard/KeyEventTranslation.h"
#include "Vorlix/keyboard/ShortcutGate.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace vorlix {

namespace {

VorlixKeyboardHost::EventKind kindOf(const KeyboardEvent& event) {
    return event.type == KeyboardEvent::Type::keyDown ? VorlixKeyboardHost::EventKind::keyDown
                                                      : VorlixKeyboardHost::EventKind::modifiersChanged;
}

} // namespace

ApplicationKeyboardHost& ApplicationKeyboardHost::shared() {
    static ApplicationKeyboardHost host;
    return host;
}

VorlixKeyboardHost::MonitorToken ApplicationKeyboardHost::addGlobalMonitor(EventKinds kinds,
                                                                           Handler handler) {
    return add({0, true, kinds, Role::watching, std::move(handler), {}});
}

VorlixKeyboardHost::MonitorToken ApplicationKeyboardHost::addLocalMonitor(EventKinds kinds, Role role,
                                                                          Handler handler, Claim claim) {
    return add({0, false, kinds, role, std::move(handler), std::move(claim)});
}

VorlixKeyboardHost::MonitorToken ApplicationKeyboardHost::add(Monitor monitor) {
    monitor.token = nextToken_++;
    const MonitorToken token = monitor.token;
    // Watching monitors stay ahead of handling ones, each kind in the order installed.
    const auto position =
        monitor.role == Role::watching && !monitor.global
            ? std::find_if(monitors_.begin(), monitors_.end(),
                           [](const Monitor& existing) { return existing.role == Role::handling; })
            : monitors_.end();
    monitors_.insert(position, std::move(monitor));
    updateFilter();
    return token;
}

void ApplicationKeyboardHost::removeMonitor(MonitorToken token) {
    std::erase_if(monitors_, [token](const Monitor& monitor) { return monitor.token == token; });
    updateFilter();
}

bool ApplicationKeyboardHost::shortcutsSuspended() const {
    return ShortcutGate::shortcutsSuspended();
}

int ApplicationKeyboardHost::localMonitorCount() const {
    return static_cast<int>(std::count_if(monitors_.begin(), monitors_.end(),
                                          [](const Monitor& monitor) { return !monitor.global; }));
}

int ApplicationKeyboardHost::globalMonitorCount() const {
    return static_cast<int>(monitors_.size()) - localMonitorCount();
}

void ApplicationKeyboardHost::updateFilter() {
    // Every event of the application passes an application-wide filter: it is there only
    // while someone listens.
    const bool wanted = localMonitorCount() > 0;
    QCoreApplication* application = QCoreApplication::instance();
    if (wanted == filterInstalled_ || application == nullptr) {
        return;
    }
    if (wanted) {
        application->installEventFilter(this);
    } else {
        application->removeEventFilter(this);
        lastEvent_ = nullptr;
        lastReceiver_ = nullptr;
    }
    filterInstalled_ = wanted;
}

bool ApplicationKeyboardHost::eventFilter(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
        return false;
    }
    const std::optional<KeyboardEvent> translated = keyboardEventFrom(*static_cast<QKeyEvent*>(event));
    if (type == QEvent::ShortcutOverride) {
        // Before the key press itself, Qt offers the key to the application's shortcuts
        // (menu and action keys). A key a handler will take is kept from them, so that
        // the press comes through to it.
        if (translated && claimed(*translated)) {
            event->accept();
            return true;
        }
        return false;
    }
    if (!isFirstDelivery(receiver, event) || !translated) {
        return false;
    }
    return deliver(*translated);
}

bool ApplicationKeyboardHost::isFirstDelivery(QObject* receiver, const QEvent* event) {
    QWidget* widget = receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    bool continued = false;
    if (event == lastEvent_ && event->type() == lastType_ && widget != nullptr && lastReceiver_ != nullptr) {
        if (lastAtWindow_) {
            // From the window on to its focus widget.
            continued = true;
        } else if (lastReceiver_->isWidgetType()) {
            // Up from a widget that passed it on to one of its parents.
            const auto* previous = static_cast<const QWidget*>(lastReceiver_.data());
            continued = widget != previous && widget->isAncestorOf(previous);
        }
    }
    // A release always lies between two presses, so an address that the next event
    // reuses starts afresh.
    lastEvent_ = event;
    lastType_ = event->type();
    lastReceiver_ = receiver;
    lastAtWindow_ = receiver->isWindowType();
    return !continued;
}

bool ApplicationKeyboardHost::deliver(const KeyboardEvent& event) {
    const EventKind kind = kindOf(event);
    std::vector<MonitorToken> tokens;
    for (const Monitor& monitor : monitors_) {
        if (!monitor.global && monitor.kinds.testFlag(kind)) {
            tokens.push_back(monitor.token);
        }
    }
    // A handler may install or remove monitors; each is looked up again before it runs.
    for (MonitorToken token : tokens) {
        const auto monitor =
            std::find_if(monitors_.begin(), monitors_.end(),
                         [token](const Monitor& candidate) { return candidate.token == token; });
        if (monitor == monitors_.end()) {
            continue;
        }
        const Role role = monitor->role;
        const Handler handler = monitor->handler;
        const bool taken = handler && handler(event);
        if (taken && role == Role::handling) {
            return true;
        }
    }
    return false;
}

bool ApplicationKeyboardHost::claimed(const KeyboardEvent& event) const {
    const EventKind kind = kindOf(event);
    return std::any_of(monitors_.begin(), monitors_.end(), [&](const Monitor& monitor) {
        return !monitor.global && monitor.role == Role::handling && monitor.kinds.testFlag(kind) &&
               monitor.claim && monitor.claim(event);
    });
}

} // namespace vorlix
