#pragma once

#include "Vorlix/model/VorlixKeyboardHost.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <vector>

namespace vorlix {

// The application's key monitors: one application-wide event filter that hands each
// physical key press to the local monitors once, watching monitors first, then the
// handling ones in the order they were installed; the first handler that takes the key
// ends its way through the application. Global monitors receive nothing (see
// VorlixKeyboardHost). Main thread only.
class ApplicationKeyboardHost final : public QObject, public VorlixKeyboardHost {
    Q_OBJECT

  public:
    static ApplicationKeyboardHost& shared();

    MonitorToken addGlobalMonitor(EventKinds kinds, Handler handler) override;
    MonitorToken addLocalMonitor(EventKinds kinds, Role role, Handler handler, Claim claim = {}) override;
    void removeMonitor(MonitorToken token) override;
    bool shortcutsSuspended() const override;

    int localMonitorCount() const;
    int globalMonitorCount() const;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    struct Monitor {
        MonitorToken token = 0;
        bool global = false;
        EventKinds kinds;
        Role role = Role::watching;
        Handler handler;
        Claim claim;
    };

    ApplicationKeyboardHost() = default;

    MonitorToken add(Monitor monitor);
    void updateFilter();
    // Whether this delivery of `event` to `receiver` is its first: Qt hands one key
    // event to the window, then to the focus widget, then up through its parents while
    // they pass it on, and the filter sees every step.
    bool isFirstDelivery(QObject* receiver, const QEvent* event);
    bool deliver(const KeyboardEvent& event);
    bool claimed(const KeyboardEvent& event) const;

    std::vector<Monitor> monitors_;
    MonitorToken nextToken_ = 1;
    bool filterInstalled_ = false;

    const QEvent* lastEvent_ = nullptr;
    QEvent::Type lastType_ = QEvent::None;
    QPointer<QObject> lastReceiver_;
    bool lastAtWindow_ = false;
};

} // namespace vorlix
