#pragma once

#include "Vorlix/model/KeyboardEvent.h"

#include <QFlags>
#include <QtGlobal>

#include <functional>
#include <utility>

namespace vorlix {

// What the keyboard code needs of the screen side: key monitors and whether the keys
// belong to something else right now. The app fills it with the application's own
// (keyboard/ApplicationKeyboardHost); tests with a fake. Main thread only.
class VorlixKeyboardHost {
  public:
    enum class EventKind : unsigned {
        keyDown = 1u << 0,
        modifiersChanged = 1u << 1,
    };
    Q_DECLARE_FLAGS(EventKinds, EventKind)

    // How a local monitor takes part. Watching monitors see every key event first and
    // never take one; handling monitors come after them and may take it (their handler
    // returns true), so it goes no further in the application.
    enum class Role { watching, handling };

    // Returns true to take the event (handling monitors only).
    using Handler = std::function<bool(const KeyboardEvent&)>;
    // Whether a handling monitor would take the event, asked before the application's
    // own shortcuts run; must not change anything.
    using Claim = std::function<bool(const KeyboardEvent&)>;
    // Names an installed monitor; 0 names none.
    using MonitorToken = quint64;

    virtual ~VorlixKeyboardHost() = default;

    // A monitor of the key events of other applications. Such keys are never handed
    // over here (listening to the whole session would make the desk a key logger), so
    // the monitor stays silent; it exists so that installing and removing stay as
    // they are everywhere else.
    virtual MonitorToken addGlobalMonitor(EventKinds kinds, Handler handler) = 0;
    // A monitor of the key events addressed to this application, each physical press
    // delivered once.
    virtual MonitorToken addLocalMonitor(EventKinds kinds, Role role, Handler handler, Claim claim = {}) = 0;
    // Removes a monitor of either kind; an unknown or zero token is ignored.
    virtual void removeMonitor(MonitorToken token) = 0;

    // True while the keys belong to typing or to a dialog: a text field or text view
    // has the focus, a popup is open, or a modal dialog other than the keyboard trainer is.
    virtual bool shortcutsSuspended() const = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VorlixKeyboardHost::EventKinds)

// An installed monitor of a host, removed when this is reset or goes, so an owner that
// goes takes its monitors with it. The host must outlive it.
class VorlixKeyMonitor {
  public:
    VorlixKeyMonitor() = default;
    VorlixKeyMonitor(VorlixKeyboardHost& host, VorlixKeyboardHost::MonitorToken token)
        : host_(&host), token_(token) {}
    ~VorlixKeyMonitor() { reset(); }
    VorlixKeyMonitor(VorlixKeyMonitor&& other) noexcept
        : host_(std::exchange(other.host_, nullptr)), token_(std::exchange(other.token_, 0)) {}
    VorlixKeyMonitor& operator=(VorlixKeyMonitor&& other) noexcept {
        if (this != &other) {
            reset();
            host_ = std::exchange(other.host_, nullptr);
            token_ = std::exchange(other.token_, 0);
        }
        return *this;
    }
    VorlixKeyMonitor(const VorlixKeyMonitor&) = delete;
    VorlixKeyMonitor& operator=(const VorlixKeyMonitor&) = delete;

    void reset() {
        if (host_ != nullptr && token_ != 0) {
            host_->removeMonitor(token_);
        }
        host_ = nullptr;
        token_ = 0;
    }
    explicit operator bool() const { return token_ != 0; }

  private:
    VorlixKeyboardHost* host_ = nullptr;
    VorlixKeyboardHost::MonitorToken token_ = 0;
};

} // namespace vorlix
