#pragma once

// The holder of this process's spare key codes. Includes Xlib: only files built alone
// (`vorlix_compile_alone`) include this header.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QtGlobal>

// After Qt's headers, whose names Xlib's macros would break.
#include "SharedCore/SpareKeyLedger.h"

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCoreApplication;
class QGuiApplication;

namespace SharedCore::detail {

// How long other clients get to read a changed keyboard map before keys arrive on it, and to
// read the keys typed on a spare key code before the code is changed again.
constexpr auto mappingSettleTime = std::chrono::milliseconds(60);

using TypingClock = std::chrono::steady_clock;

// The spare key codes this process has mapped to characters without a key. A client reads a
// changed keyboard map only when it handles the change, which comes before the keys typed on
// it; one that handles it late reads the map as it is by then. So a code that keys went on to a
// window of a Qt GUI of this process is held until Qt has read a marker sent to a window of Qt's
// own connection behind the last keys typed on it, and then for the settling time that other
// clients get; codes whose keys went to another client get the settling time alone, before the
// call returns. Then the codes rest: they keep their characters for a client that reads its
// events late until a typist, of this process or another, needs a code, which takes the one that
// went to rest first; they go back when the process ends.
class SpareKeyCodes final : public QAbstractNativeEventFilter {
  public:
    struct Held {
        KeyCode keyCode;
        KeySym keysym;
        TypingClock::time_point lastUse;
        // The marker that Qt has still to read before the code may change; 0 for none.
        quint32 marker;
        // Kept for late readers since its keys were read; any typist may take it.
        bool resting = false;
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

    static SpareKeyCodes& shared();
    ~SpareKeyCodes() override;
    SpareKeyCodes(const SpareKeyCodes&) = delete;
    SpareKeyCodes& operator=(const SpareKeyCodes&) = delete;

    // One typist at a time, and no codes go back while one types: it may type on them.
    std::mutex& typing() { return typing_; }

    // Starts a call on the display (under the typing lock). The markers are set up now on the
    // GUI thread, else there soon.
    QtReader begin(Display* display);
    // Under the typing lock: the display's free spare codes, the resting ones and those that any
    // process holds; forgets the held codes that are not this process's any more (mapped to
    // something else or taken over since).
    SpareKeyLedger::Survey survey();
    // Under the typing lock: maps the changes and checks the codes typed on unchanged; forgets
    // and returns those that someone else has changed meanwhile. The others rest no more.
    std::set<KeyCode> apply(const std::vector<SpareKey>& unchanged,
                            const std::vector<SpareKeyLedger::Change>& changes);
    std::vector<Held> held() const;
    // A code for the keysym, taken out of the survey's lists: another typist's resting code that
    // carries it, else a free spare, else the resting code that went to rest first, else a held
    // one of this call that the batch does not type on and whose keys Qt has read, the one typed
    // on longest ago. None when there is no such code; `unread` then tells whether some held
    // code waits for Qt to read its keys.
    std::optional<Taken> take(KeySym keysym, SpareKeyLedger::Survey& survey, const std::set<KeyCode>& batch,
                              bool* unread);
    // Returns once Qt has read a marker, the application ends or has gone, or at `until`.
    void waitForRead(TypingClock::time_point until);
    // After keys that the server has handled: the held codes they were typed on wait from now
    // on, and where the keys went to Qt's GUI, for a marker sent behind them.
    void typed(Display* display, const std::set<KeyCode>& keyCodes, bool forQt);
    // At the end of a call: lets the codes whose keys Qt has not still to read rest, once their
    // settling time has passed; the records' connection stays open only while codes are held.
    void rest();
    // Gives back the resting codes at once; nothing while a call types.
    void giveBackResting();
    // How often the application of a call has ended (its event loop quit, or the application
    // went): a call stops when this changes.
    quint64 endings() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

  private:
    SpareKeyCodes() = default;

    static void sendMarker(Display* display, Window window, Atom markerType, quint32 marker);
    // On the GUI thread: the window that takes the markers, made on Qt's own connection, and
    // this filter, which sees Qt's events in the order Qt handles them.
    void setUpMarkers(QGuiApplication* application);
    // The application is ending or has gone with its window: no marker will be read, and a
    // typist waiting for one goes on.
    void forgetMarkers();
    // The application's event loop has quit, or the application is going: calls stop.
    void ending();
    // Runs first when the application ends, before it waits for the threads of its pool, one of
    // which may be a typist.
    static void applicationEnding();
    void forget(const std::vector<KeyCode>& keyCodes);
    // Lets the codes rest once their settling time has passed (under the typing lock); forgets
    // those that are not this process's any more.
    void restSettled(const std::vector<Held>& codes);
    // On the GUI thread, which never waits for a typist: the codes go to rest from a timer.
    void restLater(std::chrono::milliseconds delay);
    void restWhenSettled();
    std::vector<Held> releaseAll();
    // Unmaps the codes once their settling time has passed, each only while it still carries
    // the keysym it was given (under the typing lock, or when the process ends).
    void giveBack(const std::vector<Held>& codes);

    std::mutex typing_;
    // The display of the held codes and its records; touched under the typing lock or when the
    // process ends.
    std::string displayName_;
    SpareKeyLedger ledger_;
    // The rest is shared with the GUI thread, which reads the markers.
    mutable std::mutex state_;
    std::condition_variable read_;
    // Counts the markers read and the applications ending or gone, for typists waiting.
    quint64 reads_ = 0;
    quint64 endings_ = 0;
    std::vector<Held> held_;
    quint32 lastMarker_ = 0;
    // The application whose end stops calls.
    QPointer<QCoreApplication> watched_;
    QPointer<QGuiApplication> application_;
    bool setUpRequested_ = false;
    Window window_ = 0;
    Atom markerType_ = 0;
};

} // namespace SharedCore::detail
