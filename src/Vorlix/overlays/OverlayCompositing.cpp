#include "Vorlix/overlays/OverlayCompositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

// Last: Xlib's macros (None, Bool, Status) must not reach Qt's headers.
#include <X11/Xlib.h>

namespace vorlix {

namespace {

std::optional<bool> fixedAnswer;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

bool x11ExtensionPresent(xcb_connection_t* connection, const char* name) {
    const auto length = static_cast<uint16_t>(std::char_traits<char>::length(name));
    const ReplyPointer<xcb_query_extension_reply_t> reply(
        xcb_query_extension_reply(connection, xcb_query_extension(connection, length, name), nullptr));
    return reply != nullptr && reply->present != 0;
}

// An X server of a Wayland compositor, whose every window the compositor blends. Newer
// servers name themselves through an extension, older ones only in their outputs' names.
// The server stays what it is, so it is asked once.
bool isXWayland(xcb_connection_t* connection) {
    static const bool xwayland = [connection] {
        if (x11ExtensionPresent(connection, "XWAYLAND")) {
            return true;
        }
        const QList<QScreen*> screens = QGuiApplication::screens();
        return std::any_of(screens.begin(), screens.end(), [](const QScreen* screen) {
            return screen->name().startsWith(QLatin1String("XWAYLAND"));
        });
    }();
    return xwayland;
}

bool x11CompositingActive() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        return false;
    }
    const int screenNumber = x11->display() != nullptr ? DefaultScreen(x11->display()) : 0;
    return OverlayCompositing::x11SelectionHasOwner(connection, screenNumber) || isXWayland(connection);
}

} // namespace

bool OverlayCompositing::isActive() {
    if (fixedAnswer.has_value()) {
        return *fixedAnswer;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        return x11CompositingActive();
    }
    return platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("offscreen");
}

bool OverlayCompositing::x11SelectionHasOwner(xcb_connection_t* connection, int screenNumber) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    // Only if it exists: an atom nobody ever named has no owner, and none is made for it.
    const ReplyPointer<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr));
    if (atom == nullptr || atom->atom == XCB_ATOM_NONE) {
        return false;
    }
    const ReplyPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner != nullptr && owner->owner != XCB_WINDOW_NONE;
}

void OverlayCompositing::setAnswer(std::optional<bool> answer) {
    fixedAnswer = answer;
}

} // namespace vorlix
