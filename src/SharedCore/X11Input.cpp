#include "SharedCore/X11Input.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTimer>
#include <QtGlobal>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xproto.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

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

// The display that DISPLAY names, or the one named.
Display* openDisplay(std::atomic<bool>* lost, const char* name = nullptr) {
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

// How long other clients get to read a changed keyboard map before keys arrive on it, and to
// read the keys typed on a spare key code before the code is changed again.
constexpr auto mappingSettleTime = std::chrono::milliseconds(60);
// How long a typist off the GUI thread waits for Qt to read the keys on a code it needs
// again; a GUI thread that waits for the typist reads nothing before it ends.
constexpr auto readWaitLimit = std::chrono::seconds(5);

using TypingClock = std::chrono::steady_clock;

// The spare key codes this process has mapped to characters without a key. A client reads a
// changed keyboard map only when it handles the change, which comes before the keys typed on
// it; one that handles it late reads the map as it is by then. Qt's GUI thread handles
// nothing while it types itself or waits for a typist, so wherever a Qt GUI of this process
// reads the display, a code is held until Qt has read a marker sent to a window of Qt's own
// connection behind the last keys typed on it, and then for the settling time that other
// clients get; those codes go back on the GUI thread, or when the process ends. Without such
// a GUI the settling time alone counts, and a call gives its codes back before it returns.
class SpareKeyCodes final : public QAbstractNativeEventFilter {
  public:
    struct Held {
        KeyCode keyCode;
        KeySym keysym;
        TypingClock::time_point lastUse;
        // The marker that Qt has still to read before the code may change; 0 for none.
        quint32 marker;
    };
    // A code given to a typist, and when it was last typed on for its earlier character.
    struct Taken {
        KeyCode keyCode;
        TypingClock::time_point lastUse;
    };

    static SpareKeyCodes& shared() {
        static SpareKeyCodes spares;
        return spares;
    }
    ~SpareKeyCodes() override { giveBack(releaseAll(), nullptr); }
    SpareKeyCodes(const SpareKeyCodes&) = delete;
    SpareKeyCodes& operator=(const SpareKeyCodes&) = delete;

    // One typist at a time, and no codes go back while one types: it may type on them.
    std::mutex& typing() { return typing_; }

    // Starts a call on the display (under the typing lock): true when a Qt GUI of this
    // process reads it. The markers are set up now on the GUI thread, else there soon.
    bool begin(Display* display) {
        const std::string name = DisplayString(display);
        if (name != displayName_) {
            giveBack(releaseAll(), nullptr);
            displayName_ = name;
        }
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        Display* qtDisplay = x11 ? x11->display() : nullptr;
        if (!qtDisplay || name != DisplayString(qtDisplay)) {
            return false;
        }
        const bool onGuiThread = QThread::currentThread() == application->thread();
        bool request = false;
        {
            const std::lock_guard lock(state_);
            if (application_ != application) {
                // Markers sent to an application that has gone are never read.
                for (Held& held : held_) {
                    held.marker = 0;
                }
                application_ = application;
                window_ = 0;
                setUpRequested_ = false;
            }
            request = window_ == 0 && !onGuiThread && !setUpRequested_;
            setUpRequested_ = setUpRequested_ || request;
        }
        if (onGuiThread) {
            setUpMarkers(application);
        } else if (request) {
            QMetaObject::invokeMethod(
                application, [this, application] { setUpMarkers(application); }, Qt::QueuedConnection);
        }
        return true;
    }

    // Forgets the codes whose character someone else has changed since: they are theirs.
    void forgetChanged(const std::function<KeySym(KeyCode)>& keysymOf) {
        const std::lock_guard lock(state_);
        std::erase_if(held_, [&](const Held& held) { return keysymOf(held.keyCode) != held.keysym; });
    }

    std::vector<Held> held() const {
        const std::lock_guard lock(state_);
        return held_;
    }

    // A code for the keysym: a free spare, else a held one that the batch does not type on,
    // one that Qt has read first. `waitUntil` (off the GUI thread) lets the typist wait for Qt
    // to read one, until the time it is set to on the first wait; none when all are in use.
    std::optional<Taken> take(KeySym keysym, std::vector<KeyCode>& freeSpares, const std::set<KeyCode>& batch,
                              std::optional<TypingClock::time_point>* waitUntil) {
        std::unique_lock lock(state_);
        if (!freeSpares.empty()) {
            const KeyCode keyCode = freeSpares.front();
            freeSpares.erase(freeSpares.begin());
            held_.push_back({keyCode, keysym, {}, 0});
            return Taken{keyCode, {}};
        }
        const auto rank = [](const Held& held) { return std::pair(held.marker != 0, held.lastUse); };
        Held* chosen = nullptr;
        for (;;) {
            chosen = nullptr;
            for (Held& held : held_) {
                if (batch.count(held.keyCode) == 0 && (!chosen || rank(held) < rank(*chosen))) {
                    chosen = &held;
                }
            }
            if (!chosen || chosen->marker == 0 || !waitUntil) {
                break;
            }
            if (!*waitUntil) {
                *waitUntil = TypingClock::now() + readWaitLimit;
            }
            if (read_.wait_until(lock, **waitUntil) == std::cv_status::timeout) {
                break;
            }
        }
        if (!chosen) {
            return std::nullopt;
        }
        const Taken taken{chosen->keyCode, chosen->lastUse};
        chosen->keysym = keysym;
        chosen->marker = 0;
        return taken;
    }

    // After keys that the server has handled: the held codes they were typed on wait from now
    // on, and where Qt reads the display, for a marker sent behind them.
    void typed(Display* display, const std::set<KeyCode>& keyCodes, bool qtReads) {
        quint32 marker = 0;
        Window window = 0;
        Atom markerType = 0;
        {
            const std::lock_guard lock(state_);
            if (qtReads) {
                marker = ++lastMarker_;
                window = window_;
                markerType = markerType_;
            }
            for (Held& held : held_) {
                if (keyCodes.count(held.keyCode) != 0) {
                    held.lastUse = TypingClock::now();
                    held.marker = marker;
                }
            }
        }
        // Without the window yet, the marker sent when it is made covers this one.
        if (window != 0) {
            sendMarker(display, window, markerType, marker);
            XSync(display, False);
        }
    }

    // Gives every code back once its settling time has passed, on the typing connection.
    void giveBackAll(Display* display) { giveBack(releaseAll(), display); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* clientMessage = reinterpret_cast<const xcb_client_message_event_t*>(event);
        {
            const std::lock_guard lock(state_);
            if (window_ == 0 || clientMessage->window != window_ || clientMessage->type != markerType_) {
                return false;
            }
            for (Held& held : held_) {
                if (held.marker != 0 && held.marker <= clientMessage->data.data32[0]) {
                    held.marker = 0;
                }
            }
        }
        read_.notify_all();
        giveBackLater(std::chrono::milliseconds(0));
        return true;
    }

  private:
    SpareKeyCodes() = default;

    static void sendMarker(Display* display, Window window, Atom markerType, quint32 marker) {
        XClientMessageEvent clientMessage{};
        clientMessage.type = ClientMessage;
        clientMessage.window = window;
        clientMessage.message_type = markerType;
        clientMessage.format = 32;
        clientMessage.data.l[0] = static_cast<long>(marker);
        XEvent event{};
        event.xclient = clientMessage;
        XSendEvent(display, window, False, NoEventMask, &event);
    }

    // On the GUI thread: the window that takes the markers, made on Qt's own connection, and
    // this filter, which sees Qt's events in the order Qt handles them.
    void setUpMarkers(QGuiApplication* application) {
        const std::lock_guard lock(state_);
        auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
        Display* qtDisplay = x11 ? x11->display() : nullptr;
        if (application_ != application || window_ != 0 || !qtDisplay) {
            return;
        }
        window_ = XCreateWindow(qtDisplay, DefaultRootWindow(qtDisplay), -1, -1, 1, 1, 0, CopyFromParent,
                                InputOnly, CopyFromParent, 0, nullptr);
        markerType_ = XInternAtom(qtDisplay, "_SHAREDCORE_TYPED", False);
        // Typing connections send to the window, so it must exist on the server first.
        XSync(qtDisplay, False);
        application->installNativeEventFilter(this);
        // Markers counted before there was a window are covered by one sent now.
        if (lastMarker_ != 0) {
            sendMarker(qtDisplay, window_, markerType_, lastMarker_);
            XFlush(qtDisplay);
        }
    }

    // On the GUI thread, which never waits for a typist: the codes go back from a timer.
    void giveBackLater(std::chrono::milliseconds delay) {
        QTimer::singleShot(delay, QCoreApplication::instance(), [this] { giveBackSettled(); });
    }

    void giveBackSettled() {
        const std::unique_lock typing(typing_, std::try_to_lock);
        if (!typing.owns_lock()) {
            giveBackLater(std::chrono::ceil<std::chrono::milliseconds>(mappingSettleTime));
            return;
        }
        const auto now = TypingClock::now();
        std::vector<Held> settled;
        std::optional<TypingClock::time_point> next;
        {
            const std::lock_guard lock(state_);
            std::erase_if(held_, [&](const Held& held) {
                const auto settledAt = held.lastUse + mappingSettleTime;
                if (held.marker == 0 && settledAt <= now) {
                    settled.push_back(held);
                    return true;
                }
                if (held.marker == 0) {
                    next = std::min(next.value_or(settledAt), settledAt);
                }
                return false;
            });
        }
        giveBack(settled, nullptr);
        if (next) {
            giveBackLater(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
        }
    }

    std::vector<Held> releaseAll() {
        const std::lock_guard lock(state_);
        return std::exchange(held_, {});
    }

    // Unmaps the codes once their settling time has passed, each only while it still carries
    // the keysym it was given; on `display` or on a connection of its own.
    void giveBack(const std::vector<Held>& codes, Display* display) const {
        if (codes.empty()) {
            return;
        }
        TypingClock::time_point lastUse;
        for (const Held& held : codes) {
            lastUse = std::max(lastUse, held.lastUse);
        }
        std::this_thread::sleep_until(lastUse + mappingSettleTime);
        std::atomic<bool> lost{false};
        Display* connection = display ? display : openDisplay(&lost, displayName_.c_str());
        if (!connection) {
            return;
        }
        for (const Held& held : codes) {
            int perKeyCode = 0;
            KeySym* levels =
                lost.load() ? nullptr : XGetKeyboardMapping(connection, held.keyCode, 1, &perKeyCode);
            const bool unchanged = levels && perKeyCode > 0 && levels[0] == held.keysym;
            if (levels) {
                XFree(levels);
            }
            if (unchanged && !lost.load()) {
                KeySym none[2] = {NoSymbol, NoSymbol};
                XChangeKeyboardMapping(connection, held.keyCode, 2, none, 1);
            }
        }
        if (!lost.load()) {
            XSync(connection, False);
        }
        if (!display) {
            closeDisplay(connection, lost);
        }
    }

    std::mutex typing_;
    // The display of the held codes; touched under the typing lock or when the process ends.
    std::string displayName_;
    // The rest is shared with the GUI thread, which reads the markers.
    mutable std::mutex state_;
    std::condition_variable read_;
    std::vector<Held> held_;
    quint32 lastMarker_ = 0;
    QPointer<QGuiApplication> application_;
    bool setUpRequested_ = false;
    Window window_ = 0;
    Atom markerType_ = 0;
};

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
    XTestTypist(Display* display, const std::atomic<bool>& lost, SpareKeyCodes& spares)
        : display_(display), lost_(lost), spares_(spares) {
        XkbStateRec keyboard{};
        XkbGetState(display_, XkbUseCoreKbd, &keyboard);
        group_ = keyboard.group;
        XDisplayKeycodes(display_, &minimumKeyCode_, &maximumKeyCode_);
        qtReads_ = spares_.begin(display_);
        mayWait_ = !qtReads_ || QThread::currentThread() != QCoreApplication::instance()->thread();
        int perKeyCode = 0;
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minimumKeyCode_),
                                          maximumKeyCode_ - minimumKeyCode_ + 1, &perKeyCode);
        const auto keysymAt = [&](int keyCode, int level) {
            return map && keyCode >= minimumKeyCode_ && keyCode <= maximumKeyCode_
                       ? map[(keyCode - minimumKeyCode_) * perKeyCode + level]
                       : NoSymbol;
        };
        spares_.forgetChanged([&](KeyCode keyCode) { return keysymAt(keyCode, 0); });
        for (const SpareKeyCodes::Held& held : spares_.held()) {
            held_[held.keysym] = held.keyCode;
        }
        for (int keyCode = minimumKeyCode_; map && keyCode <= maximumKeyCode_; ++keyCode) {
            bool empty = true;
            for (int level = 0; level < perKeyCode; ++level) {
                empty = empty && keysymAt(keyCode, level) == NoSymbol;
            }
            if (empty) {
                freeSpares_.push_back(static_cast<KeyCode>(keyCode));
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
            // As many characters as the spare key codes can carry, then the next ones.
            Batch batch;
            std::size_t end = next;
            for (; end < characters.size(); ++end) {
                if (!planMappings(characters[end], batch) && end > next) {
                    break;
                }
            }
            applyMappings(batch);
            for (std::size_t index = next; index < end; ++index) {
                for (char32_t codePoint : characters[index]) {
                    if (const auto stroke = strokeFor(keysymForCodePoint(codePoint))) {
                        press(*stroke);
                    }
                }
                XFlush(display_);
                std::this_thread::sleep_for(std::chrono::microseconds(intervalMicroseconds));
            }
            if (lost_.load()) {
                return;
            }
            XSync(display_, False);
            spares_.typed(display_, batch.keyCodes, qtReads_);
            next = end;
        }
        if (lost_.load()) {
            return;
        }
        modifiers.restore();
        XSync(display_, False);
        if (!qtReads_) {
            spares_.giveBackAll(display_);
        }
    }

  private:
    // The spare key codes that the characters of one batch are typed on; those given a new
    // character, and the last use of any that carried another.
    struct Batch {
        std::set<KeyCode> keyCodes;
        std::map<KeySym, KeyCode> changed;
        TypingClock::time_point lastUseOfChanged;
    };

    bool isHeld(int keyCode) const {
        return std::any_of(held_.begin(), held_.end(),
                           [&](const auto& held) { return held.second == keyCode; });
    }

    // A key of the keyboard map that types the keysym with the modifiers in effect, alone or
    // with Shift. The spare codes held by this process are looked up among their own.
    std::optional<KeyStroke> existingStroke(KeySym keysym) const {
        for (int keyCode = minimumKeyCode_; keyCode <= maximumKeyCode_; ++keyCode) {
            if (isHeld(keyCode)) {
                continue;
            }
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

    std::optional<KeyStroke> strokeFor(KeySym keysym) const {
        if (keysym == NoSymbol) {
            return std::nullopt;
        }
        if (const auto found = held_.find(keysym); found != held_.end()) {
            return KeyStroke{found->second, false};
        }
        return existingStroke(keysym);
    }

    // Gives each keysym of the character without a key a spare key code; false when none is
    // left (the mappings made so far for the character stay).
    bool planMappings(const std::vector<char32_t>& character, Batch& batch) {
        for (char32_t codePoint : character) {
            const KeySym keysym = keysymForCodePoint(codePoint);
            if (keysym == NoSymbol) {
                continue;
            }
            if (const auto found = held_.find(keysym); found != held_.end()) {
                batch.keyCodes.insert(found->second);
                continue;
            }
            if (existingStroke(keysym)) {
                continue;
            }
            const auto taken =
                spares_.take(keysym, freeSpares_, batch.keyCodes, mayWait_ ? &waitUntil_ : nullptr);
            if (!taken) {
                return false;
            }
            std::erase_if(held_, [&](const auto& held) { return held.second == taken->keyCode; });
            held_[keysym] = taken->keyCode;
            batch.keyCodes.insert(taken->keyCode);
            batch.changed[keysym] = taken->keyCode;
            batch.lastUseOfChanged = std::max(batch.lastUseOfChanged, taken->lastUse);
        }
        return true;
    }

    void applyMappings(const Batch& batch) {
        if (batch.changed.empty()) {
            return;
        }
        std::this_thread::sleep_until(batch.lastUseOfChanged + mappingSettleTime);
        for (const auto& [keysym, keyCode] : batch.changed) {
            KeySym levels[2] = {keysym, keysym};
            XChangeKeyboardMapping(display_, keyCode, 2, levels, 1);
        }
        XSync(display_, False);
        std::this_thread::sleep_for(mappingSettleTime);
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
    SpareKeyCodes& spares_;
    bool qtReads_ = false;
    // Off the GUI thread the typist may wait for Qt to read keys, for a while in all.
    bool mayWait_ = true;
    std::optional<TypingClock::time_point> waitUntil_;
    int group_ = 0;
    unsigned modifiers_ = 0;
    int minimumKeyCode_ = 8;
    int maximumKeyCode_ = 255;
    // The spare codes this process holds, by the keysym each carries, and the empty ones.
    std::map<KeySym, KeyCode> held_;
    std::vector<KeyCode> freeSpares_;
    KeyCode shiftKeyCode_ = 0;
};

} // namespace

void typeTextWithXTest(const QString& text, int intervalMicroseconds) {
    if (text.isEmpty() || !isX11Session()) {
        return;
    }
    SpareKeyCodes& spares = SpareKeyCodes::shared();
    const std::lock_guard typing(spares.typing());
    std::atomic<bool> lost{false};
    Display* display = openDisplay(&lost);
    if (!display) {
        return;
    }
    if (hasXTest(display)) {
        XTestTypist(display, lost, spares).type(text, intervalMicroseconds);
    }
    closeDisplay(display, lost);
}

} // namespace SharedCore::detail
