#pragma once

// The X11 side of the event taps: the session check, the keysyms of key texts, and typing
// through XTest (the raw-event taps are in X11RawEventTap.h). Internal to the library.

#include <QString>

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
