#include "SharedCore/X11Input.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>

namespace SharedCore::detail {

namespace {

Display* asDisplay(void* display) {
    return static_cast<Display*>(display);
}

bool isX11Session() {
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Declares this client an XInput 2.1 client; false when the server has no XInput2 >= 2.1.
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

// A lost server connection makes Xlib end the process unless the display has an exit
// handler of its own. Ours marks the connection as lost and returns; no Xlib call may touch
// that display again (not even XCloseDisplay, which would end the process), so it is left.
void markConnectionLost(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

Display* openDisplay(std::atomic<bool>* lost) {
    Display* display = XOpenDisplay(nullptr);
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

} // namespace

bool x11InputAvailable() {
    if (!isX11Session()) {
        return false;
    }
    std::atomic<bool> lost{false};
    Display* display = openDisplay(&lost);
    if (!display) {
        return false;
    }
    int opcode = 0;
    const bool available = queryXInput21(display, &opcode) && hasXTest(display) && !lost.load();
    closeDisplay(display, lost);
    return available;
}

QString keyTextForKeysym(unsigned long keysym, int maximumLength) {
    const char32_t codePoint = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
    if (codePoint == 0) {
        return {};
    }
    return QString::fromUcs4(&codePoint, 1).left(maximumLength);
}

bool isDeleteKeysym(unsigned long keysym) {
    return keysym == XK_BackSpace || keysym == XK_Delete || keysym == XK_KP_Delete;
}

unsigned long keysymForCodePoint(char32_t codePoint) {
    switch (codePoint) {
    case U'\n':
    case U'\r':
        return XK_Return;
    case U'\t':
        return XK_Tab;
    case U'\b':
        return XK_BackSpace;
    case 0x7f:
        return XK_Delete;
    default:
        break;
    }
    if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint < 0xa0) || codePoint > 0x10ffff) {
        return NoSymbol;
    }
    // Latin-1 keysyms are the code points themselves; every other character has its
    // Unicode keysym.
    if (codePoint < 0x100) {
        return codePoint;
    }
    return 0x01000000UL | codePoint;
}

// Raw-event taps

std::unique_ptr<X11RawEventTap> X11RawEventTap::createMotionTap(MotionHandler handler) {
    std::unique_ptr<X11RawEventTap> tap(new X11RawEventTap);
    tap->motionHandler_ = std::move(handler);
    return tap;
}

std::unique_ptr<X11RawEventTap> X11RawEventTap::createKeyTap(KeyHandler handler) {
    std::unique_ptr<X11RawEventTap> tap(new X11RawEventTap);
    tap->keyHandler_ = std::move(handler);
    return tap;
}

X11RawEventTap::~X11RawEventTap() {
    stop();
}

bool X11RawEventTap::start() {
    stop();
    if (!isX11Session()) {
        return false;
    }
    connectionLost_.store(false);
    Display* display = openDisplay(&connectionLost_);
    if (!display) {
        return false;
    }
    if (!queryXInput21(display, &xinputOpcode_)) {
        XCloseDisplay(display);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (keyHandler_) {
        XISetMask(bits, XI_RawKeyPress);
        // The keyboard state as of each key press comes in order with the presses; a
        // state read when the press is handled could already be a later one.
        int opcode = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &opcode, &xkbEventBase_, &error, &major, &minor) ||
            !XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                                   XkbModifierStateMask | XkbGroupStateMask)) {
            XCloseDisplay(display);
            return false;
        }
        XkbStateRec keyboard{};
        XkbGetState(display, XkbUseCoreKbd, &keyboard);
        keyboardModifiers_ = keyboard.mods;
        keyboardGroup_ = keyboard.group;
    } else {
        XISetMask(bits, XI_RawMotion);
        // Button presses and releases keep the button state in step with the moves.
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        heldButtons_ = 0;
    }
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success) {
        XCloseDisplay(display);
        return false;
    }
    XSync(display, False);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        XCloseDisplay(display);
        return false;
    }
    display_ = display;
    stopping_.store(false);
    reader_ = std::thread([this] { run(); });
    return true;
}

void X11RawEventTap::stop() {
    if (reader_.joinable()) {
        stopping_.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
        reader_.join();
    }
    if (display_) {
        closeDisplay(asDisplay(display_), connectionLost_);
        display_ = nullptr;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

void X11RawEventTap::run() {
    Display* display = asDisplay(display_);
    const int connection = ConnectionNumber(display);
    for (;;) {
        // Events Xlib already holds, without reading the connection.
        while (!stopping_.load() && XEventsQueued(display, QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handleEvent(&event);
        }
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // A hung-up connection must not reach Xlib again: its default handler ends the
        // process, so the reader checks before Xlib reads.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            connectionLost_.store(true);
            return;
        }
        if (fds[1].revents != 0 || stopping_.load() || connectionLost_.load()) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            XEventsQueued(display, QueuedAfterReading);
        }
    }
}

void X11RawEventTap::handleEvent(void* rawEvent) {
    XEvent& event = *static_cast<XEvent*>(rawEvent);
    Display* display = asDisplay(display_);
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (keyHandler_ && event.type == xkbEventBase_) {
        const auto& xkbEvent = reinterpret_cast<const XkbEvent&>(event);
        if (xkbEvent.any.xkb_type == XkbStateNotify) {
            keyboardModifiers_ = xkbEvent.state.mods;
            keyboardGroup_ = xkbEvent.state.group;
        }
        return;
    }
    XGenericEventCookie& cookie = event.xcookie;
    if (event.type != GenericEvent || cookie.extension != xinputOpcode_ || !XGetEventData(display, &cookie)) {
        return;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    if ((cookie.evtype == XI_RawButtonPress || cookie.evtype == XI_RawButtonRelease) && raw->detail > 0 &&
        raw->detail < 32) {
        const unsigned bit = 1U << raw->detail;
        heldButtons_ = cookie.evtype == XI_RawButtonPress ? (heldButtons_ | bit) : (heldButtons_ & ~bit);
    } else if (cookie.evtype == XI_RawMotion && motionHandler_) {
        // Scrolling also comes as raw motion, on valuators other than the two axes.
        const bool moved = (raw->valuators.mask_len > 0) &&
                           (XIMaskIsSet(raw->valuators.mask, 0) || XIMaskIsSet(raw->valuators.mask, 1));
        // Moves, and drags with the left or right button; a drag with other buttons alone is not.
        const unsigned leftOrRight = (1U << 1) | (1U << 3);
        const bool reported = heldButtons_ == 0 || (heldButtons_ & leftOrRight) != 0;
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int state = 0;
        if (moved && reported &&
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                          &windowY, &state)) {
            motionHandler_(QPointF(rootX, rootY));
        }
    } else if (cookie.evtype == XI_RawKeyPress && keyHandler_) {
        const auto keyCode = static_cast<KeyCode>(raw->detail);
        const KeySym base = XkbKeycodeToKeysym(display, keyCode, keyboardGroup_, 0);
        // Modifier changes are not key presses.
        if (!IsModifierKey(base)) {
            const bool isDelete = isDeleteKeysym(base);
            QString text;
            if (!isDelete) {
                KeySym keysym = NoSymbol;
                unsigned int consumed = 0;
                XkbLookupKeySym(display, keyCode, XkbBuildCoreState(keyboardModifiers_, keyboardGroup_),
                                &consumed, &keysym);
                text = keyTextForKeysym(keysym, 4);
            }
            keyHandler_(text, static_cast<quint16>(keyCode), isDelete);
        }
    }
    XFreeEventData(display, &cookie);
}

// Typing

namespace {

struct KeyStroke {
    KeyCode keyCode;
    bool shift;
};

// How long other clients get to read a changed keyboard map before keys arrive on it.
constexpr auto mappingSettleTime = std::chrono::milliseconds(60);

// The keyboard state that would change what a key types: locked modifiers (Caps Lock, not
// Num Lock, which only the keypad's keys heed and typing never uses), latched ones, and
// modifier keys held down. Cleared for the time of the typing and put back afterwards.
class ModifierGuard {
  public:
    explicit ModifierGuard(Display* display) : display_(display) {
        const unsigned numLock = XkbKeysymToModifiers(display_, XK_Num_Lock);
        XkbStateRec keyboard{};
        XkbGetState(display_, XkbUseCoreKbd, &keyboard);
        locked_ = keyboard.locked_mods & ~numLock;
        latched_ = keyboard.latched_mods;
        // Keys of the lock modifiers are left alone: releasing one can toggle its lock.
        char down[32] = {};
        XQueryKeymap(display_, down);
        if (XModifierKeymap* modifiers = XGetModifierMapping(display_)) {
            for (int modifier = 0; modifier < 8; ++modifier) {
                if ((1U << modifier) == LockMask || (1U << modifier) == numLock) {
                    continue;
                }
                for (int index = 0; index < modifiers->max_keypermod; ++index) {
                    const KeyCode keyCode =
                        modifiers->modifiermap[modifier * modifiers->max_keypermod + index];
                    if (keyCode != 0 && (down[keyCode / 8] & (1 << (keyCode % 8))) != 0) {
                        held_.push_back(keyCode);
                    }
                }
            }
            XFreeModifiermap(modifiers);
        }
        for (const KeyCode keyCode : held_) {
            XTestFakeKeyEvent(display_, keyCode, False, CurrentTime);
        }
        if (latched_ != 0) {
            XkbLatchModifiers(display_, XkbUseCoreKbd, latched_, 0);
        }
        if (locked_ != 0) {
            XkbLockModifiers(display_, XkbUseCoreKbd, locked_, 0);
        }
        XSync(display_, False);
        // What could not be cleared (a held key the server keeps down) is taken into account.
        XkbGetState(display_, XkbUseCoreKbd, &keyboard);
        remaining_ = keyboard.mods & ~numLock;
    }

    void restore() {
        if (locked_ != 0) {
            XkbLockModifiers(display_, XkbUseCoreKbd, locked_, locked_);
        }
        if (latched_ != 0) {
            XkbLatchModifiers(display_, XkbUseCoreKbd, latched_, latched_);
        }
        for (const KeyCode keyCode : held_) {
            XTestFakeKeyEvent(display_, keyCode, True, CurrentTime);
        }
    }

    // The modifiers still in effect while typing.
    unsigned remaining() const { return remaining_; }

  private:
    Display* display_;
    unsigned locked_ = 0;
    unsigned latched_ = 0;
    unsigned remaining_ = 0;
    std::vector<KeyCode> held_;
};

class XTestTypist {
  public:
    XTestTypist(Display* display, const std::atomic<bool>& lost) : display_(display), lost_(lost) {
        XkbStateRec keyboard{};
        XkbGetState(display_, XkbUseCoreKbd, &keyboard);
        group_ = keyboard.group;
        XDisplayKeycodes(display_, &minimumKeyCode_, &maximumKeyCode_);
        int perKeyCode = 0;
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minimumKeyCode_),
                                          maximumKeyCode_ - minimumKeyCode_ + 1, &perKeyCode);
        for (int keyCode = minimumKeyCode_; map && keyCode <= maximumKeyCode_; ++keyCode) {
            bool empty = true;
            for (int level = 0; level < perKeyCode; ++level) {
                empty = empty && map[(keyCode - minimumKeyCode_) * perKeyCode + level] == NoSymbol;
            }
            if (empty) {
                spareKeyCodes_.push_back(static_cast<KeyCode>(keyCode));
            }
        }
        if (map) {
            XFree(map);
        }
        shiftKeyCode_ = XKeysymToKeycode(display_, XK_Shift_L);
    }

    void type(const QString& text, int intervalMicroseconds) {
        ModifierGuard modifiers(display_);
        modifiers_ = modifiers.remaining();
        std::vector<std::vector<char32_t>> characters;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype end = finder.position();
            const QList<uint> codePoints = text.mid(start, end - start).toUcs4();
            characters.emplace_back(codePoints.begin(), codePoints.end());
            start = end;
        }
        std::size_t next = 0;
        while (next < characters.size() && !lost_.load()) {
            // As many characters as the spare key codes can carry, then the map is restored.
            std::map<KeySym, KeyCode> mapped;
            std::size_t end = next;
            for (; end < characters.size(); ++end) {
                if (!planMappings(characters[end], mapped) && end > next) {
                    break;
                }
            }
            applyMappings(mapped);
            for (std::size_t index = next; index < end; ++index) {
                for (char32_t codePoint : characters[index]) {
                    const KeySym keysym = keysymForCodePoint(codePoint);
                    if (const auto stroke = strokeFor(keysym, mapped)) {
                        press(*stroke);
                    }
                }
                XFlush(display_);
                std::this_thread::sleep_for(std::chrono::microseconds(intervalMicroseconds));
            }
            restoreMappings(mapped);
            next = end;
        }
        if (!lost_.load()) {
            modifiers.restore();
            XSync(display_, False);
        }
    }

  private:
    // A key that types the keysym with the modifiers in effect, alone or with Shift.
    std::optional<KeyStroke> existingStroke(KeySym keysym) const {
        for (int keyCode = minimumKeyCode_; keyCode <= maximumKeyCode_; ++keyCode) {
            for (const bool shift : {false, true}) {
                KeySym typed = NoSymbol;
                unsigned int consumed = 0;
                const unsigned state = XkbBuildCoreState(modifiers_ | (shift ? ShiftMask : 0), group_);
                if (XkbLookupKeySym(display_, static_cast<KeyCode>(keyCode), state, &consumed, &typed) &&
                    typed == keysym) {
                    return KeyStroke{static_cast<KeyCode>(keyCode), shift};
                }
            }
        }
        return std::nullopt;
    }

    std::optional<KeyStroke> strokeFor(KeySym keysym, const std::map<KeySym, KeyCode>& mapped) const {
        if (keysym == NoSymbol) {
            return std::nullopt;
        }
        if (const auto found = mapped.find(keysym); found != mapped.end()) {
            return KeyStroke{found->second, false};
        }
        return existingStroke(keysym);
    }

    // Gives each keysym of the character without a key a spare key code; false when the
    // spares run out (the mappings made so far for the character stay).
    bool planMappings(const std::vector<char32_t>& character, std::map<KeySym, KeyCode>& mapped) const {
        for (char32_t codePoint : character) {
            const KeySym keysym = keysymForCodePoint(codePoint);
            if (keysym == NoSymbol || mapped.count(keysym) != 0 || existingStroke(keysym)) {
                continue;
            }
            if (mapped.size() >= spareKeyCodes_.size()) {
                return false;
            }
            mapped.emplace(keysym, spareKeyCodes_[mapped.size()]);
        }
        return true;
    }

    void applyMappings(const std::map<KeySym, KeyCode>& mapped) {
        if (mapped.empty()) {
            return;
        }
        for (const auto& [keysym, keyCode] : mapped) {
            KeySym levels[2] = {keysym, keysym};
            XChangeKeyboardMapping(display_, keyCode, 2, levels, 1);
        }
        XSync(display_, False);
        std::this_thread::sleep_for(mappingSettleTime);
    }

    void restoreMappings(const std::map<KeySym, KeyCode>& mapped) {
        if (mapped.empty()) {
            return;
        }
        XSync(display_, False);
        std::this_thread::sleep_for(mappingSettleTime);
        for (const auto& entry : mapped) {
            KeySym levels[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display_, entry.second, 2, levels, 1);
        }
        XSync(display_, False);
    }

    void press(const KeyStroke& stroke) {
        const bool shift = stroke.shift && shiftKeyCode_ != 0;
        if (shift) {
            XTestFakeKeyEvent(display_, shiftKeyCode_, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, stroke.keyCode, True, CurrentTime);
        XTestFakeKeyEvent(display_, stroke.keyCode, False, CurrentTime);
        if (shift) {
            XTestFakeKeyEvent(display_, shiftKeyCode_, False, CurrentTime);
        }
    }

    Display* display_;
    const std::atomic<bool>& lost_;
    int group_ = 0;
    unsigned modifiers_ = 0;
    int minimumKeyCode_ = 8;
    int maximumKeyCode_ = 255;
    std::vector<KeyCode> spareKeyCodes_;
    KeyCode shiftKeyCode_ = 0;
};

} // namespace

void typeTextWithXTest(const QString& text, int intervalMicroseconds) {
    if (text.isEmpty() || !isX11Session()) {
        return;
    }
    std::atomic<bool> lost{false};
    Display* display = openDisplay(&lost);
    if (!display) {
        return;
    }
    if (hasXTest(display)) {
        XTestTypist(display, lost).type(text, intervalMicroseconds);
    }
    closeDisplay(display, lost);
}

} // namespace SharedCore::detail
