#pragma once

// The X11 side of the event taps: the session check, the keysyms of key texts, and typing
// through XTest (the raw-event taps are in X11RawEventTap.h). Internal to the library.

#include <QString>

#include <chrono>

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

// How long a call waits for a spare key code to come free, from another process that holds it
// or from this process's GUI, which has still to read keys typed on it.
inline constexpr std::chrono::milliseconds defaultSpareKeyWaitLimit{5000};
// Tests wait less.
void setSpareKeyWaitLimit(std::chrono::milliseconds limit);

// Gives back at once the spare key codes that this process keeps mapped between calls (those
// whose keys have been read); tests start from the keyboard map as they found it.
void giveBackRestingSpareKeyCodes();

// Types the text into the focused window through XTest: each code point is pressed and
// released on a key that carries it (with Shift when it sits on the shifted level), or on
// a spare key code that this call holds, mapped to it; `intervalMicroseconds` passes after each
// character. Calls take turns. A spare code takes another character only once the keys typed on
// it have been read: where they went to a window of this process's Qt GUI, once Qt has read them
// (on the GUI thread's event loop, past the call if need be); elsewhere after a settling time,
// before the call returns, however it ends. Then the code rests: it keeps its character, for a
// program that reads the map late, until a call of any process needs a code and takes the one
// that went to rest first; the codes go back when the process ends. On the GUI thread the call
// handles the thread's events while a worker types, so keys typed into the process's own windows
// arrive during the call. A character that finds no code waits for one within the limit above:
// codes that other processes' calls hold (or took first) come free when those calls end, and
// those that this process's GUI has still to read once it has read them. Keys are looked up on
// the map as the survey of the spare codes before each batch found it, under the same server
// grab. The codes are recorded on the display with their holder, and every call first takes
// back those of holders that have ended, however they ended. A call that cannot type a
// character (no code came free in time, the character has no keysym, the display was lost, the
// application's event loop quit or the application went) stops there and says on standard
// output which characters it did not type.
void typeTextWithXTest(const QString& text, int intervalMicroseconds);

} // namespace SharedCore::detail
