#pragma once

// The X11 side of the event taps: the session check, raw-event taps on connections of
// their own, and typing through XTest. Internal to the library.

#include <QPointF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace SharedCore::detail {

// Whether this is an X11 session (not Wayland) whose server offers XInput2 >= 2.1 and XTEST.
bool x11InputAvailable();

// The text a keysym types: at most `maximumLength` UTF-16 units, empty for keys that type
// nothing (function keys, modifiers).
QString keyTextForKeysym(unsigned long keysym, int maximumLength);
// Backspace and Delete: the keys that delete text.
bool isDeleteKeysym(unsigned long keysym);
// The keysym that types one Unicode code point.
unsigned long keysymForCodePoint(char32_t codePoint);

// Pointer moves (plain or with the left or right button held) or key presses of the whole
// session, read by a thread of its own from its own X connection. The handlers run on that
// thread.
class X11RawEventTap {
  public:
    using MotionHandler = std::function<void(QPointF location)>;
    using KeyHandler = std::function<void(const QString& text, quint16 keyCode, bool isDelete)>;

    static std::unique_ptr<X11RawEventTap> createMotionTap(MotionHandler handler);
    static std::unique_ptr<X11RawEventTap> createKeyTap(KeyHandler handler);
    ~X11RawEventTap();
    X11RawEventTap(const X11RawEventTap&) = delete;
    X11RawEventTap& operator=(const X11RawEventTap&) = delete;

    // Opens the connection, selects the raw events and starts reading; false when the
    // display, XInput2 or the selection is refused.
    bool start();
    // Stops the reader and closes the connection; no handler runs afterwards.
    void stop();

  private:
    X11RawEventTap() = default;
    void run();
    void handleEvent(void* event);

    MotionHandler motionHandler_;
    KeyHandler keyHandler_;
    void* display_ = nullptr;
    int xinputOpcode_ = 0;
    int xkbEventBase_ = 0;
    // Touched by the reader thread only, after start().
    unsigned keyboardModifiers_ = 0;
    int keyboardGroup_ = 0;
    unsigned heldButtons_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connectionLost_{false};
    std::thread reader_;
};

// Types the text into the focused window through XTest: each code point is pressed and
// released on a key that carries it (with Shift when it sits on the shifted level), or on
// a spare key code mapped to it; `intervalMicroseconds` passes after each character. Calls
// take turns. A spare code takes another character only once the keys typed on it have been
// read: where they went to a window of this process's Qt GUI, once Qt has read them, however
// long that takes (such codes stay mapped past the call and go back from the GUI thread's
// event loop, or when the process ends); elsewhere after a settling time, and they go back
// before the call returns. On the GUI thread the call handles the thread's events while a
// worker types, so keys typed into the process's own windows arrive during the call; a call
// on a worker that needs such a code again waits for the GUI thread, which must not wait for
// that call. The codes are recorded on the display with their holder, and every call first
// takes back those of holders that have ended, however they ended.
void typeTextWithXTest(const QString& text, int intervalMicroseconds);

} // namespace SharedCore::detail
