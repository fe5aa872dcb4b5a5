// Qt's headers come before Xlib's, whose macros would break their names.
#include <QString>
#include <QtGlobal>

#include "SharedCore/X11Connection.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace SharedCore::detail {

namespace {

// A lost server connection makes Xlib end the process unless the display has an exit
// handler of its own. Ours marks the connection as lost and returns; no Xlib call may touch
// that display again (not even XCloseDisplay, which would end the process), so it is left.
void markConnectionLost(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

} // namespace

bool isX11Session() {
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

bool queryXInput21(Display* display, int* opcode) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", opcode, &event, &error)) {
        return false;
    }
    int major = 2;
    int minor = 1;
    if (XIQueryVersion(display, &major, &minor) != Success) {
        return false;
    }
    return major > 2 || (major == 2 && minor >= 1);
}

Display* openDisplay(std::atomic<bool>* lost, const char* name) {
    Display* display = XOpenDisplay(name);
    if (display) {
        XSetIOErrorExitHandler(display, markConnectionLost, lost);
    }
    return display;
}

void closeDisplay(Display* display, const std::atomic<bool>& lost) {
    if (!lost.load()) {
        XCloseDisplay(display);
    }
}

bool hasXTest(Display* display) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

} // namespace SharedCore::detail
