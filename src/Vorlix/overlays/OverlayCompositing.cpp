#include "Vorlix/overlays/OverlayCompositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

// Last: Xlib's macros (None, Bool, Status) must not reach Qt's headers.
#include <X11/Xlib.h>

namespace vorlix {

namespace {

std::function<bool(const QScreen*)> fixedAnswer;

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

QNativeInterface::QX11Application* x11Application() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr || xcb_connection_has_error(x11->connection()) != 0) {
        return nullptr;
    }
    return x11;
}

// The X screen whose root window `root` is.
int screenNumberOfRoot(xcb_connection_t* connection, xcb_window_t root) {
    int number = 0;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem != 0;
         xcb_screen_next(&screen), ++number) {
        if (screen.data->root == root) {
            return number;
        }
    }
    return -1;
}

bool x11CompositingActive(const QScreen* screen) {
    QNativeInterface::QX11Application* x11 = x11Application();
    if (x11 == nullptr) {
        return false;
    }
    int screenNumber = screen != nullptr ? OverlayCompositing::x11ScreenNumber(screen) : -1;
    if (screenNumber < 0) {
        screenNumber = x11->display() != nullptr ? DefaultScreen(x11->display()) : 0;
    }
    return OverlayCompositing::x11SelectionHasOwner(x11->connection(), screenNumber) ||
           isXWayland(x11->connection());
}

} // namespace

bool OverlayCompositing::isActive(const QScreen* screen) {
    if (fixedAnswer) {
        return fixedAnswer(screen);
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        return x11CompositingActive(screen);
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

int OverlayCompositing::x11ScreenNumber(const QScreen* screen) {
    // Per display, the number, and the unmapped window that told it: it stays as long as its
    // display, since a window that comes and goes disturbs tools that walk the window tree.
    struct Known {
        int number = -1;
        std::unique_ptr<QWindow> probe;
    };
    static std::map<const QScreen*, Known> known;
    if (screen == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return -1;
    }
    if (const auto found = known.find(screen); found != known.end()) {
        return found->second.number;
    }
    QNativeInterface::QX11Application* x11 = x11Application();
    if (x11 == nullptr) {
        return -1;
    }
    // An X display of one screen, the usual case, needs no asking.
    if (xcb_setup_roots_length(xcb_get_setup(x11->connection())) == 1) {
        return 0;
    }
    // Qt names no display's X screen, but makes a window on that screen's root: an unmapped
    // window made there tells which root, and so which screen.
    Known entry;
    entry.probe = std::make_unique<QWindow>(const_cast<QScreen*>(screen));
    entry.probe->create();
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
        x11->connection(),
        xcb_get_geometry(x11->connection(), static_cast<xcb_drawable_t>(entry.probe->winId())), nullptr));
    entry.number = geometry != nullptr ? screenNumberOfRoot(x11->connection(), geometry->root) : -1;
    const int number = entry.number;
    known.emplace(screen, std::move(entry));
    // A display that goes may leave its address to a new one; the windows go before the
    // application.
    QObject::connect(screen, &QObject::destroyed, qGuiApp, [screen] { known.erase(screen); });
    static const bool releasedAtExit = [] {
        qAddPostRoutine([] { known.clear(); });
        return true;
    }();
    static_cast<void>(releasedAtExit);
    return number;
}

void OverlayCompositing::setAnswer(std::optional<bool> answer) {
    fixedAnswer = answer.has_value()
                      ? std::function<bool(const QScreen*)>([on = *answer](const QScreen*) { return on; })
                      : nullptr;
}

void OverlayCompositing::setAnswer(std::function<bool(const QScreen*)> answer) {
    fixedAnswer = std::move(answer);
}

} // namespace vorlix
