// Qt's headers come before Xlib's, whose macros would break their names.
#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QList>
#include <QScopeGuard>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include "SharedCore/ConsoleLine.h"
#include "SharedCore/SpareKeyCodes.h"
#include "SharedCore/SpareKeyLedger.h"
#include "SharedCore/X11Connection.h"
#include "SharedCore/X11Input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SharedCore::detail {

namespace {

struct KeyStroke {
    KeyCode keyCode;
    bool shift;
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

// Why a call stopped before the end of its text.
enum class StopReason {
    applicationEnding,
    othersHoldSpares,
    unreadByThisProcess,
    tooFewSpares,
    noKeysym,
    connectionLost,
    noDisplay,
    noXTest,
};

struct Stop {
    // The first character not typed, counted from 0.
    std::size_t character;
    StopReason reason;
};

// What keeps the next character from its key codes, if anything.
enum class Shortage { none, othersHoldSpares, unreadByThisProcess, tooFewSpares, noKeysym };

// How often a typist waiting for a spare code that another process holds looks again.
constexpr auto spareKeyPollInterval = std::chrono::milliseconds(25);

std::atomic<std::chrono::milliseconds::rep> spareKeyWaitMilliseconds{defaultSpareKeyWaitLimit.count()};

const char* stopReasonText(StopReason reason) {
    switch (reason) {
    case StopReason::applicationEnding:
        return "this program is quitting";
    case StopReason::othersHoldSpares:
        return "other programs hold every spare key code";
    case StopReason::unreadByThisProcess:
        return "this program's windows did not read the keys typed before in time";
    case StopReason::tooFewSpares:
        return "the keyboard map has too few spare key codes";
    case StopReason::noKeysym:
        return "the first of them has no key symbol";
    case StopReason::connectionLost:
        return "the connection to the display was lost";
    case StopReason::noDisplay:
        return "the display could not be opened";
    case StopReason::noXTest:
        return "the display offers no XTest";
    }
    return "";
}

// One line from fixed parts and numbers: the text itself may hold anything, line breaks too.
void reportStop(const Stop& stop, std::size_t characters) {
    const std::string line = "❌ EventTap: Characters " + std::to_string(stop.character + 1) + " to " +
                             std::to_string(characters) + " of " + std::to_string(characters) +
                             " were not typed: " + stopReasonText(stop.reason);
    printConsoleLine(line.c_str());
}

std::vector<std::vector<char32_t>> charactersOf(const QString& text) {
    std::vector<std::vector<char32_t>> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QList<uint> codePoints = text.mid(start, end - start).toUcs4();
        characters.emplace_back(codePoints.begin(), codePoints.end());
        start = end;
    }
    return characters;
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
        endings_ = spares_.endings();
        shiftKeyCode_ = XKeysymToKeycode(display_, XK_Shift_L);
    }
    XTestTypist(const XTestTypist&) = delete;
    XTestTypist& operator=(const XTestTypist&) = delete;

    // Types the characters in order; where it stopped, the first character not typed and why.
    std::optional<Stop> type(const std::vector<std::vector<char32_t>>& characters, int intervalMicroseconds) {
        // However the call ends, the codes whose keys have been read go to rest.
        const auto rest = qScopeGuard([this] { spares_.rest(); });
        characters_ = characters;
        ModifierGuard modifiers(display_);
        modifiers_ = modifiers.remaining();
        const std::optional<Stop> stop = typeCharacters(intervalMicroseconds);
        if (!lost_.load()) {
            modifiers.restore();
            XSync(display_, False);
        }
        return stop;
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

    std::optional<Stop> typeCharacters(int intervalMicroseconds) {
        const auto limit = std::chrono::milliseconds(spareKeyWaitMilliseconds.load());
        // Since when the next character has waited for a code; none while characters go out.
        bool waiting = false;
        TypingClock::time_point waitingSince;
        std::size_t next = 0;
        while (next < characters_.size()) {
            if (lost_.load()) {
                return Stop{next, StopReason::connectionLost};
            }
            if (applicationEnds()) {
                return Stop{next, StopReason::applicationEnding};
            }
            // Keys that go to a window of this process's Qt GUI are read on its GUI thread: a
            // code they were typed on waits for it. Any other client's get the settling time.
            const bool forQt = qt_.owns(keyWindow(display_));
            surveySpares();
            // As many characters as the spare key codes can carry, then the next ones.
            Batch batch;
            Shortage shortage = Shortage::none;
            std::size_t end = next;
            while (end < characters_.size() && shortage == Shortage::none) {
                shortage = planMappings(characters_[end], batch);
                end += shortage == Shortage::none ? 1 : 0;
            }
            const std::size_t planned = end;
            end = applyMappings(batch, next, end);
            if (end == next) {
                // No code for the next character yet. Codes that another process or this one's
                // GUI holds come free within the limit, or the call stops there. Where the plan
                // had codes for it, another typist took them first.
                const auto now = TypingClock::now();
                waitingSince = waiting ? waitingSince : now;
                waiting = true;
                const auto stop = planned > next ? StopReason::othersHoldSpares : stopFor(shortage);
                if (stop == StopReason::noKeysym || stop == StopReason::tooFewSpares ||
                    now - waitingSince >= limit) {
                    return Stop{next, stop};
                }
                spares_.waitForRead(std::min(now + spareKeyPollInterval, waitingSince + limit));
                continue;
            }
            waiting = false;
            for (std::size_t index = next; index < end; ++index) {
                if (applicationEnds()) {
                    XSync(display_, False);
                    spares_.typed(display_, batch.keyCodes, forQt);
                    return Stop{index, StopReason::applicationEnding};
                }
                for (char32_t codePoint : characters_[index]) {
                    if (const auto stroke = strokeFor(keysymForCodePoint(codePoint))) {
                        press(*stroke);
                    }
                }
                XFlush(display_);
                std::this_thread::sleep_for(std::chrono::microseconds(intervalMicroseconds));
            }
            if (lost_.load()) {
                return Stop{next, StopReason::connectionLost};
            }
            XSync(display_, False);
            spares_.typed(display_, batch.keyCodes, forQt);
            next = end;
        }
        return std::nullopt;
    }

    static StopReason stopFor(Shortage shortage) {
        switch (shortage) {
        case Shortage::unreadByThisProcess:
            return StopReason::unreadByThisProcess;
        case Shortage::tooFewSpares:
            return StopReason::tooFewSpares;
        case Shortage::noKeysym:
            return StopReason::noKeysym;
        case Shortage::none:
        case Shortage::othersHoldSpares:
            break;
        }
        return StopReason::othersHoldSpares;
    }

    bool applicationEnds() const { return spares_.endings() != endings_; }

    // The survey may have taken back codes of holders that have gone, and other clients may have
    // changed the map since the last one: keys are looked up on the map as the survey saw it.
    void surveySpares() {
        survey_ = spares_.survey();
        held_.clear();
        for (const SpareKeyCodes::Held& held : spares_.held()) {
            held_[held.keysym] = held.keyCode;
        }
    }

    // Spare codes, ours or another process's, carry characters only for a while.
    bool isSpare(int keyCode) const {
        return survey_.recorded.count(static_cast<KeyCode>(keyCode)) != 0 ||
               std::any_of(held_.begin(), held_.end(),
                           [&](const auto& held) { return held.second == keyCode; });
    }

    KeySym lookUp(KeyCode keyCode, unsigned state) const {
        KeySym typed = NoSymbol;
        unsigned int consumed = 0;
        const bool found =
            survey_.keyboard ? XkbTranslateKeyCode(survey_.keyboard.get(), keyCode, state, &consumed, &typed)
                             : XkbLookupKeySym(display_, keyCode, state, &consumed, &typed);
        return found ? typed : NoSymbol;
    }

    // A key of the keyboard map that types the keysym with the modifiers in effect, alone or
    // with Shift.
    std::optional<KeyStroke> existingStroke(KeySym keysym) const {
        for (int keyCode = minimumKeyCode_; keyCode <= maximumKeyCode_; ++keyCode) {
            if (isSpare(keyCode)) {
                continue;
            }
            for (const bool shift : {false, true}) {
                const unsigned state = XkbBuildCoreState(modifiers_ | (shift ? ShiftMask : 0), group_);
                if (lookUp(static_cast<KeyCode>(keyCode), state) == keysym) {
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

    // Gives each keysym of the character without a key a spare key code; what is short when
    // one has none (the mappings made so far for the character stay).
    Shortage planMappings(const std::vector<char32_t>& character, Batch& batch) {
        for (char32_t codePoint : character) {
            if (keysymForCodePoint(codePoint) == NoSymbol) {
                return Shortage::noKeysym;
            }
        }
        for (char32_t codePoint : character) {
            const KeySym keysym = keysymForCodePoint(codePoint);
            if (const auto found = held_.find(keysym); found != held_.end()) {
                if (batch.keyCodes.insert(found->second).second) {
                    batch.unchanged[found->second] = keysym;
                }
                continue;
            }
            if (existingStroke(keysym)) {
                continue;
            }
            bool unread = false;
            const auto taken = spares_.take(keysym, survey_, batch.keyCodes, &unread);
            if (!taken) {
                return unread               ? Shortage::unreadByThisProcess
                       : survey_.othersHold ? Shortage::othersHoldSpares
                                            : Shortage::tooFewSpares;
            }
            std::erase_if(held_, [&](const auto& held) { return held.second == taken->keyCode; });
            held_[keysym] = taken->keyCode;
            batch.keyCodes.insert(taken->keyCode);
            batch.changes.push_back({taken->keyCode, taken->previous, keysym});
            batch.lastUseOfChanged = std::max(batch.lastUseOfChanged, taken->lastUse);
        }
        return Shortage::none;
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
        // Another typist's resting code taken over as it is changes nothing on the map.
        if (std::any_of(batch.changes.begin(), batch.changes.end(),
                        [](const SpareKeyLedger::Change& change) { return change.from != change.to; })) {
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
    // The spare codes as of the batch's start, with the keyboard map that keys are looked up on,
    // and those this process holds, by the keysym each carries.
    SpareKeyLedger::Survey survey_;
    std::map<KeySym, KeyCode> held_;
    KeyCode shiftKeyCode_ = 0;
    // The application's ends so far: a call stops at the next.
    quint64 endings_ = 0;
};

std::optional<Stop> typeOnThisThread(const std::vector<std::vector<char32_t>>& characters,
                                     int intervalMicroseconds) {
    SpareKeyCodes& spares = SpareKeyCodes::shared();
    const std::lock_guard typing(spares.typing());
    std::atomic<bool> lost{false};
    Display* display = openDisplay(&lost);
    if (!display) {
        return Stop{0, StopReason::noDisplay};
    }
    std::optional<Stop> stop{Stop{0, StopReason::noXTest}};
    if (hasXTest(display)) {
        stop = XTestTypist(display, lost, spares).type(characters, intervalMicroseconds);
    }
    closeDisplay(display, lost);
    return stop;
}

} // namespace

void giveBackRestingSpareKeyCodes() {
    SpareKeyCodes::shared().giveBackResting();
}

void setSpareKeyWaitLimit(std::chrono::milliseconds limit) {
    spareKeyWaitMilliseconds.store(limit.count());
}

void typeTextWithXTest(const QString& text, int intervalMicroseconds) {
    if (text.isEmpty() || !isX11Session()) {
        return;
    }
    const std::vector<std::vector<char32_t>> characters = charactersOf(text);
    std::optional<Stop> stop;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!application || QThread::currentThread() != application->thread() || !dispatcher ||
        !application->nativeInterface<QNativeInterface::QX11Application>()) {
        stop = typeOnThisThread(characters, intervalMicroseconds);
    } else {
        // This thread reads the keys typed into the process's windows, and a spare code takes its
        // next character only once they have been read: a worker types while this thread handles
        // its events, so those keys arrive during the call, in order.
        std::atomic<bool> typed{false};
        std::thread typist([&] {
            stop = typeOnThisThread(characters, intervalMicroseconds);
            typed.store(true);
            dispatcher->wakeUp();
        });
        while (!typed.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        typist.join();
    }
    if (stop) {
        reportStop(*stop, characters.size());
    }
}

} // namespace SharedCore::detail
