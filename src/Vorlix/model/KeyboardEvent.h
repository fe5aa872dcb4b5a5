#pragma once

#include <QFlags>
#include <QString>

namespace vorlix {

// The modifier keys of a key event, named after this desktop's keys. Caps Lock and
// the keypad count as modifiers, so a shortcut that wants none of them can say so.
enum class KeyModifier : unsigned {
    capsLock = 1u << 0,
    shift = 1u << 1,
    super = 1u << 2,
    alt = 1u << 3,
    ctrl = 1u << 4,
    keypad = 1u << 5,
};
Q_DECLARE_FLAGS(KeyModifiers, KeyModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyModifiers)

// One key event as the keyboard code sees it, whichever window it came from.
struct KeyboardEvent {
    enum class Type {
        keyDown,          // a key other than a modifier went down (auto-repeats included)
        modifiersChanged, // a modifier key went down or up on its own
    };

    Type type = Type::keyDown;
    // The key ignoring modifiers, lower-cased: "a" for Ctrl+Shift+A, "1" for the keypad's
    // 1, " " for Space. Keys that type nothing (arrows, function keys) have a one-character
    // stand-in of their own; empty only when the key is unknown.
    QString key;
    // The text the key typed, modifiers applied ("A" with Shift); empty when it typed none.
    QString characters;
    // The key's Qt::Key code.
    int keyCode = 0;
    KeyModifiers modifiers;
    bool isAutoRepeat = false;
};

} // namespace vorlix
