#include "SharedCore/X11Input.h"

#include <QAbstractEventDispatcher>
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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

using TypingClock = std::chrono::steady_clock;

// A spare key code and the keysym it carries for this process.
struct SpareKey {
    KeyCode keyCode;
    KeySym keysym;
};

// The keyboard map as the server has it, read in one request.
class KeyboardMap {
  public:
    explicit KeyboardMap(Display* display) {
        XDisplayKeycodes(display, &minimum_, &maximum_);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minimum_), maximum_ - minimum_ + 1,
                                          &perKeyCode_);
        if (map) {
            keysyms_.assign(map, map + static_cast<std::ptrdiff_t>(maximum_ - minimum_ + 1) * perKeyCode_);
            XFree(map);
        }
    }

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    KeySym at(int keyCode) const { return has(keyCode) ? keysyms_[index(keyCode)] : NoSymbol; }
    // No keysym on any level.
    bool empty(int keyCode) const {
        if (!has(keyCode)) {
            return false;
        }
        const auto first = keysyms_.begin() + static_cast<std::ptrdiff_t>(index(keyCode));
        return std::all_of(first, first + perKeyCode_, [](KeySym keysym) { return keysym == NoSymbol; });
    }
    // Maps the code to the keysym (NoSymbol: to nothing) here at once, on the server by send().
    void change(KeyCode keyCode, KeySym keysym) {
        if (has(keyCode)) {
            const auto first = keysyms_.begin() + static_cast<std::ptrdiff_t>(index(keyCode));
            std::fill(first, first + perKeyCode_, NoSymbol);
            std::fill(first, first + std::min(perKeyCode_, 2), keysym);
        }
        changes_.push_back({keyCode, keysym});
    }
    void send(Display* display) {
        for (const auto& [keyCode, keysym] : std::exchange(changes_, {})) {
            KeySym levels[2] = {keysym, keysym};
            XChangeKeyboardMapping(display, keyCode, 2, levels, 1);
        }
    }

  private:
    bool has(int keyCode) const {
        return perKeyCode_ > 0 && keyCode >= minimum_ && keyCode <= maximum_ && !keysyms_.empty();
    }
    std::size_t index(int keyCode) const {
        return static_cast<std::size_t>((keyCode - minimum_) * perKeyCode_);
    }

    int minimum_ = 8;
    int maximum_ = 255;
    int perKeyCode_ = 0;
    std::vector<KeySym> keysyms_;
    std::vector<std::pair<KeyCode, KeySym>> changes_;
};

// Which spare key codes typing has mapped, to which keysym and for which holder, recorded on the
// display itself, so that a process that ends without giving its codes back (killed, say) does
// not leave them taken. A holder is a connection of its own that owns one of a few numbered
// selections, which the server gives up when that connection closes, however the process ended.
// Every look at the records and every change to them or to a spare code happens under a server
// grab and starts by taking back the codes of holders that have gone: two processes never take
// the same code, and a number is claimed again only once its last holder's records are gone.
class SpareKeyLedger {
  public:
    // A code to map to `to`: a free one when `from` is NoSymbol, else one of this holder's that
    // carries `from`.
    struct Change {
        KeyCode keyCode;
        KeySym from;
        KeySym to;
    };
    struct Survey {
        // Codes without any keysym that no holder records.
        std::vector<KeyCode> free;
        // Codes that some holder records, this one's among them.
        std::set<KeyCode> recorded;
        // This holder's codes that someone has mapped to something else since: theirs now.
        std::vector<KeyCode> lost;
    };

    SpareKeyLedger() = default;
    ~SpareKeyLedger() { close(); }
    SpareKeyLedger(const SpareKeyLedger&) = delete;
    SpareKeyLedger& operator=(const SpareKeyLedger&) = delete;

    // Opens the holder's connection to the display, unless it is open already.
    bool open(const std::string& displayName) {
        if (display_ && displayName == displayName_) {
            return !lost_.load();
        }
        close();
        lost_.store(false);
        display_ = openDisplay(&lost_, displayName.c_str());
        if (!display_) {
            return false;
        }
        displayName_ = displayName;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, CopyFromParent,
                                InputOnly, CopyFromParent, 0, nullptr);
        recordsAtom_ = XInternAtom(display_, "_SHAREDCORE_SPARE_KEYS", False);
        return true;
    }

    // Closing the connection gives up the holder's number; records left behind are taken back
    // by the next typing call.
    void close() {
        if (display_) {
            closeDisplay(display_, lost_);
        }
        display_ = nullptr;
        holder_.reset();
        holderAtoms_.clear();
    }

    Survey survey() {
        Survey survey;
        underGrab([&](const KeyboardMap& map, std::vector<Record>& records) {
            std::erase_if(records, [&](const Record& record) {
                const bool lost = isOurs(record) && map.at(record.keyCode) != record.keysym;
                if (lost) {
                    survey.lost.push_back(record.keyCode);
                }
                return lost;
            });
            for (const Record& record : records) {
                survey.recorded.insert(record.keyCode);
            }
            for (int keyCode = map.minimum(); keyCode <= map.maximum(); ++keyCode) {
                if (map.empty(keyCode) && survey.recorded.count(static_cast<KeyCode>(keyCode)) == 0) {
                    survey.free.push_back(static_cast<KeyCode>(keyCode));
                }
            }
        });
        return survey;
    }

    // Makes the changes whose codes are still as the plan found them, once it has checked that the
    // codes typed on unchanged still carry their keysyms; returns the codes that are not as they
    // were (someone else's now) and the changes it could not make.
    std::set<KeyCode> apply(const std::vector<SpareKey>& unchanged, const std::vector<Change>& changes) {
        std::set<KeyCode> failed;
        for (const Change& change : changes) {
            failed.insert(change.keyCode);
        }
        for (const SpareKey& key : unchanged) {
            failed.insert(key.keyCode);
        }
        underGrab([&](KeyboardMap& map, std::vector<Record>& records) {
            const auto isOursWith = [&](KeyCode keyCode, KeySym keysym) {
                return map.at(keyCode) == keysym &&
                       std::any_of(records.begin(), records.end(), [&](const Record& r) {
                           return r.keyCode == keyCode && r.keysym == keysym && isOurs(r);
                       });
            };
            const auto dropOurs = [&](KeyCode keyCode) {
                std::erase_if(records, [&](const Record& r) { return r.keyCode == keyCode && isOurs(r); });
            };
            for (const SpareKey& key : unchanged) {
                if (isOursWith(key.keyCode, key.keysym)) {
                    failed.erase(key.keyCode);
                } else {
                    dropOurs(key.keyCode);
                }
            }
            for (const Change& change : changes) {
                const bool asFound =
                    change.from == NoSymbol
                        ? map.empty(change.keyCode) &&
                              std::none_of(records.begin(), records.end(),
                                           [&](const Record& r) { return r.keyCode == change.keyCode; })
                        : isOursWith(change.keyCode, change.from);
                if (!asFound || !claimHolder(records)) {
                    dropOurs(change.keyCode);
                    continue;
                }
                map.change(change.keyCode, change.to);
                dropOurs(change.keyCode);
                records.push_back({change.keyCode, change.to, *holder_});
                failed.erase(change.keyCode);
            }
        });
        return failed;
    }

    // Unmaps the codes that still carry their keysyms and drops their records; the connection
    // closes once this holder records nothing.
    void giveBack(const std::vector<SpareKey>& keys) {
        bool recordsLeft = false;
        underGrab([&](KeyboardMap& map, std::vector<Record>& records) {
            for (const SpareKey& key : keys) {
                std::erase_if(records,
                              [&](const Record& r) { return r.keyCode == key.keyCode && isOurs(r); });
                const bool othersRecord = std::any_of(records.begin(), records.end(), [&](const Record& r) {
                    return r.keyCode == key.keyCode;
                });
                if (!othersRecord && map.at(key.keyCode) == key.keysym) {
                    map.change(key.keyCode, NoSymbol);
                }
            }
            recordsLeft =
                std::any_of(records.begin(), records.end(), [&](const Record& r) { return isOurs(r); });
        });
        if (!recordsLeft) {
            close();
        }
    }

  private:
    struct Record {
        KeyCode keyCode;
        KeySym keysym;
        unsigned long holder;
        bool operator==(const Record&) const = default;
    };

    bool isOurs(const Record& record) const { return holder_ && record.holder == *holder_; }

    // Runs `work` on the map and the records as they are once the codes of holders that have gone
    // are taken back, all under one server grab, and stores the records it leaves. New records
    // reach the server before the map's changes and dropped ones after them: a holder that ends
    // halfway leaves at worst a record of a code not mapped (yet or any more), never a code
    // mapped without a record.
    template <typename Work> void underGrab(Work&& work) {
        if (!display_ || lost_.load()) {
            return;
        }
        XGrabServer(display_);
        KeyboardMap map(display_);
        std::vector<Record> records = readRecords();
        const std::vector<Record> found = records;
        takeBackFromGoneHolders(map, records);
        work(map, records);
        std::vector<Record> meanwhile = records;
        for (const Record& record : found) {
            if (std::find(meanwhile.begin(), meanwhile.end(), record) == meanwhile.end()) {
                meanwhile.push_back(record);
            }
        }
        if (meanwhile != found) {
            writeRecords(meanwhile);
        }
        map.send(display_);
        if (records != meanwhile) {
            writeRecords(records);
        }
        XUngrabServer(display_);
        XSync(display_, False);
        // Nothing is selected on this connection, but keyboard map changes reach every client.
        while (!lost_.load() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    void takeBackFromGoneHolders(KeyboardMap& map, std::vector<Record>& records) {
        std::map<unsigned long, bool> alive;
        std::erase_if(records, [&](const Record& record) {
            if (isOurs(record)) {
                return false;
            }
            const auto [known, added] = alive.try_emplace(record.holder, false);
            if (added) {
                known->second = XGetSelectionOwner(display_, holderAtom(record.holder)) != None;
            }
            if (known->second) {
                return false;
            }
            if (map.at(record.keyCode) == record.keysym) {
                map.change(record.keyCode, NoSymbol);
            }
            return true;
        });
    }

    // Under the grab, after the records of gone holders were taken back: the lowest number that
    // no connection owns becomes this holder's.
    bool claimHolder(const std::vector<Record>& records) {
        for (unsigned long number = 0; !holder_ && number < 1024; ++number) {
            const Atom atom = holderAtom(number);
            const bool recorded = std::any_of(records.begin(), records.end(),
                                              [&](const Record& r) { return r.holder == number; });
            if (!recorded && XGetSelectionOwner(display_, atom) == None) {
                XSetSelectionOwner(display_, atom, window_, CurrentTime);
                if (XGetSelectionOwner(display_, atom) == window_) {
                    holder_ = number;
                }
            }
        }
        return holder_.has_value();
    }

    Atom holderAtom(unsigned long number) {
        const auto [known, added] = holderAtoms_.try_emplace(number, None);
        if (added) {
            const std::string name = "_SHAREDCORE_SPARE_KEYS_HOLDER_" + std::to_string(number);
            known->second = XInternAtom(display_, name.c_str(), False);
        }
        return known->second;
    }

    // The records as (key code, keysym, holder) triples of 32-bit numbers on the root window.
    std::vector<Record> readRecords() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<Record> records;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), recordsAtom_, 0, 4096, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && data) {
            // Xlib hands 32-bit items over as longs.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long index = 0; index + 3 <= count; index += 3) {
                records.push_back(
                    {static_cast<KeyCode>(values[index]), values[index + 1], values[index + 2]});
            }
        }
        if (data) {
            XFree(data);
        }
        return records;
    }

    void writeRecords(const std::vector<Record>& records) {
        if (records.empty()) {
            XDeleteProperty(display_, DefaultRootWindow(display_), recordsAtom_);
            return;
        }
        std::vector<unsigned long> values;
        for (const Record& record : records) {
            values.insert(values.end(), {record.keyCode, record.keysym, record.holder});
        }
        XChangeProperty(display_, DefaultRootWindow(display_), recordsAtom_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
    }

    std::string displayName_;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    Window window_ = None;
    Atom recordsAtom_ = None;
    std::optional<unsigned long> holder_;
    std::map<unsigned long, Atom> holderAtoms_;
};

// The spare key codes this process has mapped to characters without a key. A client reads a
// changed keyboard map only when it handles the change, which comes before the keys typed on
// it; one that handles it late reads the map as it is by then. So a code that keys went on to a
// window of a Qt GUI of this process is held until Qt has read a marker sent to a window of Qt's
// own connection behind the last keys typed on it, and then for the settling time that other
// clients get; those codes go back on the GUI thread, or when the process ends. Codes whose keys
// went to another client get the settling time alone and go back before the call returns.
class SpareKeyCodes final : public QAbstractNativeEventFilter {
  public:
    struct Held {
        KeyCode keyCode;
        KeySym keysym;
        TypingClock::time_point lastUse;
        // The marker that Qt has still to read before the code may change; 0 for none.
        quint32 marker;
    };
    // A code given to a typist, the keysym it carried (NoSymbol for a free code) and when it was
    // last typed on for it.
    struct Taken {
        KeyCode keyCode;
        KeySym previous;
        TypingClock::time_point lastUse;
    };
    // A Qt GUI of this process that reads the display, and the share of resource ids that its
    // connection makes its windows with.
    struct QtReader {
        bool reads = false;
        unsigned long idBase = 0;
        unsigned long idMask = 0;
        bool owns(Window window) const { return reads && window != None && (window & ~idMask) == idBase; }
    };

    static SpareKeyCodes& shared() {
        static SpareKeyCodes spares;
        return spares;
    }
    ~SpareKeyCodes() override { giveBack(releaseAll()); }
    SpareKeyCodes(const SpareKeyCodes&) = delete;
    SpareKeyCodes& operator=(const SpareKeyCodes&) = delete;

    // One typist at a time, and no codes go back while one types: it may type on them.
    std::mutex& typing() { return typing_; }

    // Starts a call on the display (under the typing lock). The markers are set up now on the
    // GUI thread, else there soon.
    QtReader begin(Display* display) {
        const std::string name = DisplayString(display);
        if (name != displayName_) {
            giveBack(releaseAll());
            ledger_.close();
            displayName_ = name;
        }
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        Display* qtDisplay = x11 ? x11->display() : nullptr;
        if (!qtDisplay || !x11->connection() || name != DisplayString(qtDisplay)) {
            return {};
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
                QObject::connect(application, &QObject::destroyed, [this] { forgetMarkers(); });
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
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        return {true, setup->resource_id_base, setup->resource_id_mask};
    }

    // Under the typing lock: the display's free spare codes and those that any process holds;
    // forgets the held codes that someone has mapped to something else since.
    SpareKeyLedger::Survey survey() {
        SpareKeyLedger::Survey survey;
        if (ledger_.open(displayName_)) {
            survey = ledger_.survey();
        }
        forget(survey.lost);
        return survey;
    }

    // Under the typing lock: maps the changes and checks the codes typed on unchanged; forgets
    // and returns those that someone else has changed meanwhile.
    std::set<KeyCode> apply(const std::vector<SpareKey>& unchanged,
                            const std::vector<SpareKeyLedger::Change>& changes) {
        std::set<KeyCode> failed;
        if (unchanged.empty() && changes.empty()) {
            return failed;
        }
        if (ledger_.open(displayName_)) {
            failed = ledger_.apply(unchanged, changes);
        } else {
            for (const auto& change : changes) {
                failed.insert(change.keyCode);
            }
        }
        forget(std::vector<KeyCode>(failed.begin(), failed.end()));
        return failed;
    }

    std::vector<Held> held() const {
        const std::lock_guard lock(state_);
        return held_;
    }

    // A code for the keysym: a free spare, else a held one that the batch does not type on, one
    // that Qt has read first. With `waitForQt` the typist waits for Qt to read one for as long as
    // that takes; none when all are in use.
    std::optional<Taken> take(KeySym keysym, std::vector<KeyCode>& freeSpares, const std::set<KeyCode>& batch,
                              bool waitForQt) {
        std::unique_lock lock(state_);
        if (!freeSpares.empty()) {
            const KeyCode keyCode = freeSpares.front();
            freeSpares.erase(freeSpares.begin());
            held_.push_back({keyCode, keysym, {}, 0});
            return Taken{keyCode, NoSymbol, {}};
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
            if (!chosen || chosen->marker == 0 || !waitForQt) {
                break;
            }
            read_.wait(lock);
        }
        if (!chosen) {
            return std::nullopt;
        }
        const Taken taken{chosen->keyCode, chosen->keysym, chosen->lastUse};
        chosen->keysym = keysym;
        chosen->marker = 0;
        return taken;
    }

    // After keys that the server has handled: the held codes they were typed on wait from now
    // on, and where the keys went to Qt's GUI, for a marker sent behind them.
    void typed(Display* display, const std::set<KeyCode>& keyCodes, bool forQt) {
        quint32 marker = 0;
        Window window = 0;
        Atom markerType = 0;
        {
            const std::lock_guard lock(state_);
            if (forQt) {
                marker = ++lastMarker_;
                window = window_;
                markerType = markerType_;
            }
            for (Held& held : held_) {
                if (keyCodes.count(held.keyCode) != 0) {
                    held.lastUse = TypingClock::now();
                    // A marker still unread keeps the code for keys typed earlier.
                    held.marker = forQt ? marker : held.marker;
                }
            }
        }
        // Without the window yet, the marker sent when it is made covers this one.
        if (window != 0) {
            sendMarker(display, window, markerType, marker);
            XSync(display, False);
        }
    }

    // At the end of a call: gives back the codes whose keys Qt has not still to read, once their
    // settling time has passed; the records' connection stays open only while codes are held.
    void giveBackUnmarked() {
        std::vector<Held> unmarked;
        bool holdsNone = false;
        {
            const std::lock_guard lock(state_);
            std::erase_if(held_, [&](const Held& held) {
                if (held.marker == 0) {
                    unmarked.push_back(held);
                }
                return held.marker == 0;
            });
            holdsNone = held_.empty();
        }
        giveBack(unmarked);
        if (holdsNone) {
            ledger_.close();
        }
    }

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

    // The application has gone with its window: no marker will be read, and a typist waiting
    // for one goes on.
    void forgetMarkers() {
        {
            const std::lock_guard lock(state_);
            for (Held& held : held_) {
                held.marker = 0;
            }
            window_ = 0;
            setUpRequested_ = false;
        }
        read_.notify_all();
    }

    void forget(const std::vector<KeyCode>& keyCodes) {
        const std::lock_guard lock(state_);
        std::erase_if(held_, [&](const Held& held) {
            return std::find(keyCodes.begin(), keyCodes.end(), held.keyCode) != keyCodes.end();
        });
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
        giveBack(settled);
        if (next) {
            giveBackLater(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
        }
    }

    std::vector<Held> releaseAll() {
        const std::lock_guard lock(state_);
        return std::exchange(held_, {});
    }

    // Unmaps the codes once their settling time has passed, each only while it still carries
    // the keysym it was given (under the typing lock, or when the process ends).
    void giveBack(const std::vector<Held>& codes) {
        if (codes.empty()) {
            return;
        }
        TypingClock::time_point lastUse;
        std::vector<SpareKey> keys;
        for (const Held& held : codes) {
            lastUse = std::max(lastUse, held.lastUse);
            keys.push_back({held.keyCode, held.keysym});
        }
        std::this_thread::sleep_until(lastUse + mappingSettleTime);
        if (ledger_.open(displayName_)) {
            ledger_.giveBack(keys);
        }
    }

    std::mutex typing_;
    // The display of the held codes and its records; touched under the typing lock or when the
    // process ends.
    std::string displayName_;
    SpareKeyLedger ledger_;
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

// The window that keys typed now go to: the focus window or, where the focus follows the
// pointer, the innermost window under it.
Window keyWindow(Display* display) {
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus != PointerRoot) {
        return focus;
    }
    Window window = DefaultRootWindow(display);
    for (;;) {
        Window root = None;
        Window child = None;
        int rootX = 0;
        int rootY = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int state = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &state) ||
            child == None) {
            return window;
        }
        window = child;
    }
}

class XTestTypist {
  public:
    XTestTypist(Display* display, const std::atomic<bool>& lost, SpareKeyCodes& spares)
        : display_(display), lost_(lost), spares_(spares) {
        XkbStateRec keyboard{};
        XkbGetState(display_, XkbUseCoreKbd, &keyboard);
        group_ = keyboard.group;
        XDisplayKeycodes(display_, &minimumKeyCode_, &maximumKeyCode_);
        qt_ = spares_.begin(display_);
        for (const SpareKeyCodes::Held& held : spares_.held()) {
            held_[held.keysym] = held.keyCode;
        }
        shiftKeyCode_ = XKeysymToKeycode(display_, XK_Shift_L);
    }

    void type(const QString& text, int intervalMicroseconds) {
        ModifierGuard modifiers(display_);
        modifiers_ = modifiers.remaining();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype end = finder.position();
            const QList<uint> codePoints = text.mid(start, end - start).toUcs4();
            characters_.emplace_back(codePoints.begin(), codePoints.end());
            start = end;
        }
        std::size_t next = 0;
        while (next < characters_.size() && !lost_.load()) {
            // Keys that go to a window of this process's Qt GUI are read on its GUI thread: a
            // code they were typed on waits for it. Any other client's get the settling time.
            const bool forQt = qt_.owns(keyWindow(display_));
            surveySpares();
            // As many characters as the spare key codes can carry, then the next ones.
            Batch batch;
            std::size_t end = next;
            for (; end < characters_.size(); ++end) {
                if (!planMappings(characters_[end], batch, forQt) && end > next) {
                    break;
                }
            }
            end = applyMappings(batch, next, end);
            for (std::size_t index = next; index < end; ++index) {
                for (char32_t codePoint : characters_[index]) {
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
            spares_.typed(display_, batch.keyCodes, forQt);
            next = end;
        }
        if (lost_.load()) {
            return;
        }
        modifiers.restore();
        XSync(display_, False);
        spares_.giveBackUnmarked();
    }

  private:
    // The spare key codes that the characters of one batch are typed on: those typed on as they
    // are, those given a new character, and the last use of any that carried another.
    struct Batch {
        std::set<KeyCode> keyCodes;
        std::map<KeyCode, KeySym> unchanged;
        std::vector<SpareKeyLedger::Change> changes;
        TypingClock::time_point lastUseOfChanged;
    };

    void surveySpares() {
        SpareKeyLedger::Survey survey = spares_.survey();
        freeSpares_ = std::move(survey.free);
        recorded_ = std::move(survey.recorded);
        forget(std::set<KeyCode>(survey.lost.begin(), survey.lost.end()));
    }

    void forget(const std::set<KeyCode>& keyCodes) {
        std::erase_if(held_, [&](const auto& held) { return keyCodes.count(held.second) != 0; });
    }

    // Spare codes, ours or another process's, carry characters only for a while.
    bool isSpare(int keyCode) const {
        return recorded_.count(static_cast<KeyCode>(keyCode)) != 0 ||
               std::any_of(held_.begin(), held_.end(),
                           [&](const auto& held) { return held.second == keyCode; });
    }

    // A key of the keyboard map that types the keysym with the modifiers in effect, alone or
    // with Shift.
    std::optional<KeyStroke> existingStroke(KeySym keysym) const {
        for (int keyCode = minimumKeyCode_; keyCode <= maximumKeyCode_; ++keyCode) {
            if (isSpare(keyCode)) {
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
    bool planMappings(const std::vector<char32_t>& character, Batch& batch, bool waitForQt) {
        for (char32_t codePoint : character) {
            const KeySym keysym = keysymForCodePoint(codePoint);
            if (keysym == NoSymbol) {
                continue;
            }
            if (const auto found = held_.find(keysym); found != held_.end()) {
                if (batch.keyCodes.insert(found->second).second) {
                    batch.unchanged[found->second] = keysym;
                }
                continue;
            }
            if (existingStroke(keysym)) {
                continue;
            }
            const auto taken = spares_.take(keysym, freeSpares_, batch.keyCodes, waitForQt);
            if (!taken) {
                return false;
            }
            std::erase_if(held_, [&](const auto& held) { return held.second == taken->keyCode; });
            held_[keysym] = taken->keyCode;
            batch.keyCodes.insert(taken->keyCode);
            batch.changes.push_back({taken->keyCode, taken->previous, keysym});
            batch.lastUseOfChanged = std::max(batch.lastUseOfChanged, taken->lastUse);
        }
        return true;
    }

    // Maps the batch's codes once the keys typed on them before have settled, and checks that
    // the codes it types on as they are still carry their characters. Returns where the batch
    // ends: before the first character on a code that someone else has changed meanwhile, which
    // is theirs now; the characters from there are planned again.
    std::size_t applyMappings(const Batch& batch, std::size_t next, std::size_t end) {
        if (!batch.changes.empty()) {
            std::this_thread::sleep_until(batch.lastUseOfChanged + mappingSettleTime);
        }
        std::vector<SpareKey> unchanged;
        for (const auto& [keyCode, keysym] : batch.unchanged) {
            unchanged.push_back({keyCode, keysym});
        }
        const std::set<KeyCode> failed = spares_.apply(unchanged, batch.changes);
        if (!batch.changes.empty()) {
            std::this_thread::sleep_for(mappingSettleTime);
        }
        if (failed.empty()) {
            return end;
        }
        std::size_t cut = end;
        for (std::size_t index = next; index < end && cut == end; ++index) {
            for (char32_t codePoint : characters_[index]) {
                const auto found = held_.find(keysymForCodePoint(codePoint));
                if (found != held_.end() && failed.count(found->second) != 0) {
                    cut = index;
                }
            }
        }
        forget(failed);
        return cut;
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
    SpareKeyCodes::QtReader qt_;
    int group_ = 0;
    unsigned modifiers_ = 0;
    int minimumKeyCode_ = 8;
    int maximumKeyCode_ = 255;
    std::vector<std::vector<char32_t>> characters_;
    // The spare codes this process holds, by the keysym each carries; the empty ones and those
    // that any process holds, as of the batch's start.
    std::map<KeySym, KeyCode> held_;
    std::vector<KeyCode> freeSpares_;
    std::set<KeyCode> recorded_;
    KeyCode shiftKeyCode_ = 0;
};

void typeOnThisThread(const QString& text, int intervalMicroseconds) {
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

} // namespace

void typeTextWithXTest(const QString& text, int intervalMicroseconds) {
    if (text.isEmpty() || !isX11Session()) {
        return;
    }
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!application || QThread::currentThread() != application->thread() || !dispatcher ||
        !application->nativeInterface<QNativeInterface::QX11Application>()) {
        typeOnThisThread(text, intervalMicroseconds);
        return;
    }
    // This thread reads the keys typed into the process's windows, and a spare code takes its
    // next character only once they have been read: a worker types while this thread handles
    // its events, so those keys arrive during the call, in order.
    std::atomic<bool> typed{false};
    std::thread typist([&] {
        typeOnThisThread(text, intervalMicroseconds);
        typed.store(true);
        dispatcher->wakeUp();
    });
    while (!typed.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    typist.join();
}

} // namespace SharedCore::detail
