/*
 * Drives the X display named by DISPLAY through its own Xlib connection, sending XTest key, button
 * and pointer events and reading or changing the server's keyboard map, focus and window tree. The
 * connection opens in the constructor and closes in the destructor. Every call that changes
 * something ends with XSync, so the server has handled it before the test looks at the result.
 * keyTap, keyCode and key take keysym names and turn them into the key codes the server currently
 * maps. keyboardMap is the shared source for emptyKeyCodes and keyCodeCarrying.
 */
#include "support/XTestDriver.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <initializer_list>

namespace SharedCore::test {

namespace {
// The header keeps the connection as void*, so Xlib's types stay out of it; every method casts it
// back here.
Display* asDisplay(void* display) {
    return static_cast<Display*>(display);
}
} // namespace

XTestDriver::XTestDriver() : display_(XOpenDisplay(nullptr)) {}

XTestDriver::~XTestDriver() {
    if (display_) {
        XCloseDisplay(asDisplay(display_));
    }
}

void XTestDriver::movePointer(int x, int y) {
    // A screen number of -1 moves the pointer on the screen it is currently on.
    XTestFakeMotionEvent(asDisplay(display_), -1, x, y, CurrentTime);
    XSync(asDisplay(display_), False);
}

void XTestDriver::button(int number, bool pressed) {
    XTestFakeButtonEvent(asDisplay(display_), static_cast<unsigned>(number), pressed ? True : False,
                         CurrentTime);
    XSync(asDisplay(display_), False);
}

unsigned XTestDriver::keyCode(const char* keysymName) const {
    const KeySym keysym = XStringToKeysym(keysymName);
    // XStringToKeysym gives NoSymbol for an unknown name, and XKeysymToKeycode gives 0 when no key
    // code carries the keysym, so both cases end as 0.
    return keysym == NoSymbol ? 0 : XKeysymToKeycode(asDisplay(display_), keysym);
}

unsigned XTestDriver::keyTap(const char* keysymName, bool shift) {
    Display* display = asDisplay(display_);
    const unsigned code = keyCode(keysymName);
    const unsigned shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    // An unmapped keysym sends nothing at all, not even the Shift press.
    if (code == 0) {
        return 0;
    }
    // Shift goes down before the key and comes up after it, so the key is read at its shifted
    // level.
    if (shift) {
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    }
    XSync(display, False);
    return code;
}

void XTestDriver::key(const char* keysymName, bool pressed) {
    XTestFakeKeyEvent(asDisplay(display_), keyCode(keysymName), pressed ? True : False, CurrentTime);
    XSync(asDisplay(display_), False);
}

unsigned XTestDriver::modifiers() const {
    XkbStateRec keyboard{};
    // XkbGetState reports the effective modifiers, which combine held, latched and locked ones.
    XkbGetState(asDisplay(display_), XkbUseCoreKbd, &keyboard);
    return keyboard.mods;
}

std::vector<std::vector<unsigned long>> XTestDriver::keyboardMap() const {
    Display* display = asDisplay(display_);
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKeyCode = 0;
    // The server returns one flat array with perKeyCode keysyms for each code. With minimum 8 and
    // perKeyCode 7, key code 10's levels start at entry 14.
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perKeyCode);
    std::vector<std::vector<unsigned long>> keyCodes;
    // A failed mapping request leaves the map null, and the result is then empty.
    for (int keyCode = minimum; map && keyCode <= maximum; ++keyCode) {
        const KeySym* levels = map + (keyCode - minimum) * perKeyCode;
        keyCodes.emplace_back(levels, levels + perKeyCode);
    }
    if (map) {
        XFree(map);
    }
    return keyCodes;
}

int XTestDriver::emptyKeyCodes() const {
    const auto keyCodes = keyboardMap();
    return static_cast<int>(std::count_if(keyCodes.begin(), keyCodes.end(), [](const auto& levels) {
        return std::all_of(levels.begin(), levels.end(),
                           [](unsigned long keysym) { return keysym == NoSymbol; });
    }));
}

unsigned XTestDriver::minimumKeyCode() const {
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(asDisplay(display_), &minimum, &maximum);
    return static_cast<unsigned>(minimum);
}

// keyboardMap's first entry belongs to the lowest key code. With a minimum of 8, the entry at
// index 30 is key code 38.
unsigned XTestDriver::keyCodeCarrying(unsigned long keysym) const {
    const auto keyCodes = keyboardMap();
    for (std::size_t index = 0; index < keyCodes.size(); ++index) {
        if (!keyCodes[index].empty() && keyCodes[index][0] == keysym) {
            return minimumKeyCode() + static_cast<unsigned>(index);
        }
    }
    return 0;
}

void XTestDriver::mapKeyCode(unsigned keyCode, unsigned long keysym) {
    KeySym levels[2] = {keysym, keysym};
    // One key code gets two keysyms per code, the same keysym on both levels, so Shift gives the
    // same symbol.
    XChangeKeyboardMapping(asDisplay(display_), static_cast<int>(keyCode), 2, levels, 1);
    XSync(asDisplay(display_), False);
}

void XTestDriver::setKeyCodeLevels(unsigned keyCode, const std::vector<unsigned long>& levels) {
    std::vector<KeySym> keysyms(levels.begin(), levels.end());
    XChangeKeyboardMapping(asDisplay(display_), static_cast<int>(keyCode), static_cast<int>(keysyms.size()),
                           keysyms.data(), 1);
    XSync(asDisplay(display_), False);
}

unsigned long XTestDriver::focusWindow() const {
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(asDisplay(display_), &focus, &revertTo);
    return focus;
}

void XTestDriver::setFocusWindow(unsigned long window) {
    XSetInputFocus(asDisplay(display_), window, RevertToParent, CurrentTime);
    XSync(asDisplay(display_), False);
}

std::vector<unsigned long> XTestDriver::topLevelWindows() const {
    Display* display = asDisplay(display_);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> windows;
    // Xlib allocates the children array, so it has to be freed once it has been copied.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

void XTestDriver::resetKeyboard() {
    Display* display = asDisplay(display_);
    // Fake releases clear modifier keys a test left down. If the display maps no such key, the
    // event goes to key code 0.
    for (const char* modifier : {"Shift_L", "Shift_R", "Control_L", "Alt_L"}) {
        XTestFakeKeyEvent(display, keyCode(modifier), False, CurrentTime);
    }
    // A mask of 0xff with a value of 0 clears all eight core modifier locks, and then all latches
    // the same way.
    XkbLockModifiers(display, XkbUseCoreKbd, 0xff, 0);
    XkbLatchModifiers(display, XkbUseCoreKbd, 0xff, 0);
    XSync(display, False);
}

} // namespace SharedCore::test
