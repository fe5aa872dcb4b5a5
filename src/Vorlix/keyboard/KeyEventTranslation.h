#pragma once

#include "Vorlix/model/KeyboardEvent.h"

#include <optional>

class QKeyEvent;

namespace vorlix {

// What the keyboard code reads of a Qt key event. A press of an ordinary key (or the
// shortcut check Qt makes before it) is a key-down; a press or release of a modifier
// key alone is a modifier change; anything else (other releases) gives nothing.
std::optional<KeyboardEvent> keyboardEventFrom(const QKeyEvent& event);

// The event's modifiers. Caps Lock comes from the window system's own modifier state,
// where X11 and Wayland both keep the lock bit.
KeyModifiers keyModifiersFrom(const QKeyEvent& event);

} // namespace vorlix
