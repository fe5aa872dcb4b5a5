// Qt's headers come before Xlib's, whose macros would break their names.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include "SharedCore/SpareKeyCodes.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace SharedCore::detail {

SpareKeyCodes& SpareKeyCodes::shared() {
    static SpareKeyCodes spares;
    return spares;
}

SpareKeyCodes::~SpareKeyCodes() {
    giveBack(releaseAll());
}

SpareKeyCodes::QtReader SpareKeyCodes::begin(Display* display) {
    const std::string name = DisplayString(display);
    if (name != displayName_) {
        giveBack(releaseAll());
        ledger_.close();
        displayName_ = name;
    }
    if (QCoreApplication* core = QCoreApplication::instance()) {
        const std::lock_guard lock(state_);
        if (watched_ != core) {
            watched_ = core;
            // Connected from the call's thread, run where the loop quits.
            QObject::connect(core, &QCoreApplication::aboutToQuit, [this] { ending(); });
            qAddPostRoutine(applicationEnding);
        }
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

SpareKeyLedger::Survey SpareKeyCodes::survey() {
    SpareKeyLedger::Survey survey;
    if (ledger_.open(displayName_)) {
        survey = ledger_.survey();
    }
    // Codes mapped to something else or taken over since are theirs now; without the records'
    // connection, they are a gone holder's, which the next survey of any typist takes back.
    std::vector<KeyCode> notOurs;
    {
        const std::lock_guard lock(state_);
        for (const Held& held : held_) {
            const auto found = survey.ours.find(held.keyCode);
            if (found == survey.ours.end() || found->second != held.keysym) {
                notOurs.push_back(held.keyCode);
            }
        }
    }
    forget(notOurs);
    return survey;
}

std::set<KeyCode> SpareKeyCodes::apply(const std::vector<SpareKey>& unchanged,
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
    std::set<KeyCode> applied;
    for (const SpareKey& key : unchanged) {
        applied.insert(key.keyCode);
    }
    for (const auto& change : changes) {
        applied.insert(change.keyCode);
    }
    const std::lock_guard lock(state_);
    for (Held& held : held_) {
        held.resting = held.resting && applied.count(held.keyCode) == 0;
    }
    return failed;
}

std::vector<SpareKeyCodes::Held> SpareKeyCodes::held() const {
    const std::lock_guard lock(state_);
    return held_;
}

std::optional<SpareKeyCodes::Taken> SpareKeyCodes::take(KeySym keysym, SpareKeyLedger::Survey& survey,
                                                        const std::set<KeyCode>& batch, bool* unread) {
    const std::lock_guard lock(state_);
    *unread = false;
    const auto holdFor = [&](KeyCode keyCode) {
        const auto own = std::find_if(held_.begin(), held_.end(),
                                      [&](const Held& held) { return held.keyCode == keyCode; });
        if (own != held_.end()) {
            own->keysym = keysym;
        } else {
            held_.push_back({keyCode, keysym, {}, 0});
        }
    };
    auto& resting = survey.resting;
    const auto restingFor =
        std::find_if(resting.begin(), resting.end(), [&](const SpareKeyLedger::Resting& code) {
            return !code.ours && code.keysym == keysym && batch.count(code.keyCode) == 0;
        });
    if (restingFor != resting.end()) {
        // Another typist's resting code already carries the character: taken over as it is.
        const Taken taken{restingFor->keyCode, keysym, {}};
        resting.erase(restingFor);
        holdFor(taken.keyCode);
        return taken;
    }
    if (!survey.free.empty()) {
        const KeyCode keyCode = survey.free.front();
        survey.free.erase(survey.free.begin());
        held_.push_back({keyCode, keysym, {}, 0});
        return Taken{keyCode, NoSymbol, {}};
    }
    const auto restedFirst =
        std::find_if(resting.begin(), resting.end(),
                     [&](const SpareKeyLedger::Resting& code) { return batch.count(code.keyCode) == 0; });
    if (restedFirst != resting.end()) {
        const Taken taken{restedFirst->keyCode, restedFirst->keysym, {}};
        resting.erase(restedFirst);
        holdFor(taken.keyCode);
        return taken;
    }
    // A code whose keys Qt has still to read is never changed: Qt would read them on the new map.
    Held* chosen = nullptr;
    for (Held& held : held_) {
        if (batch.count(held.keyCode) != 0 || held.resting) {
            continue;
        }
        *unread = *unread || held.marker != 0;
        if (held.marker == 0 && (!chosen || held.lastUse < chosen->lastUse)) {
            chosen = &held;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    *unread = false;
    const Taken taken{chosen->keyCode, chosen->keysym, chosen->lastUse};
    chosen->keysym = keysym;
    return taken;
}

void SpareKeyCodes::waitForRead(TypingClock::time_point until) {
    std::unique_lock lock(state_);
    const quint64 before = reads_;
    read_.wait_until(lock, until, [&] { return reads_ != before; });
}

quint64 SpareKeyCodes::endings() const {
    const std::lock_guard lock(state_);
    return endings_;
}

void SpareKeyCodes::typed(Display* display, const std::set<KeyCode>& keyCodes, bool forQt) {
    quint32 marker = 0;
    Window window = 0;
    Atom markerType = 0;
    {
        const std::lock_guard lock(state_);
        // An application that is ending reads no marker: its keys are not waited for.
        if (forQt && application_) {
            marker = ++lastMarker_;
            window = window_;
            markerType = markerType_;
        }
        for (Held& held : held_) {
            if (keyCodes.count(held.keyCode) != 0) {
                held.lastUse = TypingClock::now();
                // A marker still unread keeps the code for keys typed earlier.
                held.marker = marker != 0 ? marker : held.marker;
            }
        }
    }
    // Without the window yet, the marker sent when it is made covers this one.
    if (window != 0) {
        sendMarker(display, window, markerType, marker);
        XSync(display, False);
    }
}

void SpareKeyCodes::rest() {
    std::vector<Held> unmarked;
    {
        const std::lock_guard lock(state_);
        for (const Held& held : held_) {
            if (held.marker == 0 && !held.resting) {
                unmarked.push_back(held);
            }
        }
    }
    restSettled(unmarked);
}

void SpareKeyCodes::giveBackResting() {
    const std::unique_lock typing(typing_, std::try_to_lock);
    if (!typing.owns_lock()) {
        return;
    }
    std::vector<Held> resting;
    bool holdsNone = false;
    {
        const std::lock_guard lock(state_);
        std::erase_if(held_, [&](const Held& held) {
            if (held.resting) {
                resting.push_back(held);
            }
            return held.resting;
        });
        holdsNone = held_.empty();
    }
    giveBack(resting);
    if (holdsNone) {
        ledger_.close();
    }
}

void SpareKeyCodes::restSettled(const std::vector<Held>& codes) {
    std::vector<Held> byLastUse = codes;
    std::sort(byLastUse.begin(), byLastUse.end(),
              [](const Held& first, const Held& second) { return first.lastUse < second.lastUse; });
    std::set<KeyCode> notOurs;
    if (!byLastUse.empty()) {
        std::this_thread::sleep_until(byLastUse.back().lastUse + mappingSettleTime);
        std::vector<SpareKey> keys;
        for (const Held& held : byLastUse) {
            keys.push_back({held.keyCode, held.keysym});
            notOurs.insert(held.keyCode);
        }
        if (ledger_.open(displayName_)) {
            notOurs = ledger_.rest(keys);
        }
    }
    bool holdsNone = false;
    {
        const std::lock_guard lock(state_);
        for (Held& held : held_) {
            const bool rested = std::any_of(byLastUse.begin(), byLastUse.end(), [&](const Held& code) {
                return code.keyCode == held.keyCode && code.keysym == held.keysym;
            });
            held.resting = held.resting || (rested && notOurs.count(held.keyCode) == 0);
        }
        std::erase_if(held_, [&](const Held& held) { return notOurs.count(held.keyCode) != 0; });
        holdsNone = held_.empty();
    }
    if (holdsNone) {
        ledger_.close();
    }
}

bool SpareKeyCodes::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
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
        ++reads_;
    }
    read_.notify_all();
    restLater(std::chrono::milliseconds(0));
    return true;
}

void SpareKeyCodes::sendMarker(Display* display, Window window, Atom markerType, quint32 marker) {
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

void SpareKeyCodes::setUpMarkers(QGuiApplication* application) {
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

void SpareKeyCodes::forgetMarkers() {
    {
        const std::lock_guard lock(state_);
        for (Held& held : held_) {
            held.marker = 0;
        }
        application_ = nullptr;
        window_ = 0;
        setUpRequested_ = false;
        ++reads_;
    }
    read_.notify_all();
}

void SpareKeyCodes::ending() {
    {
        const std::lock_guard lock(state_);
        ++endings_;
        ++reads_;
    }
    read_.notify_all();
}

void SpareKeyCodes::applicationEnding() {
    shared().ending();
    shared().forgetMarkers();
}

void SpareKeyCodes::forget(const std::vector<KeyCode>& keyCodes) {
    const std::lock_guard lock(state_);
    std::erase_if(held_, [&](const Held& held) {
        return std::find(keyCodes.begin(), keyCodes.end(), held.keyCode) != keyCodes.end();
    });
}

void SpareKeyCodes::restLater(std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, QCoreApplication::instance(), [this] { restWhenSettled(); });
}

void SpareKeyCodes::restWhenSettled() {
    const std::unique_lock typing(typing_, std::try_to_lock);
    if (!typing.owns_lock()) {
        restLater(std::chrono::ceil<std::chrono::milliseconds>(mappingSettleTime));
        return;
    }
    const auto now = TypingClock::now();
    std::vector<Held> settled;
    std::optional<TypingClock::time_point> next;
    {
        const std::lock_guard lock(state_);
        for (const Held& held : held_) {
            const auto settledAt = held.lastUse + mappingSettleTime;
            if (held.marker != 0 || held.resting) {
                continue;
            }
            if (settledAt <= now) {
                settled.push_back(held);
            } else {
                next = std::min(next.value_or(settledAt), settledAt);
            }
        }
    }
    restSettled(settled);
    if (next) {
        restLater(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
    }
}

std::vector<SpareKeyCodes::Held> SpareKeyCodes::releaseAll() {
    const std::lock_guard lock(state_);
    return std::exchange(held_, {});
}

void SpareKeyCodes::giveBack(const std::vector<Held>& codes) {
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

} // namespace SharedCore::detail
