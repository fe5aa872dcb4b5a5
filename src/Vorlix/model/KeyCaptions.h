#pragma once

#include "Vorlix/model/KeyboardEvent.h"

#include <QString>

namespace vorlix {

// The one table that turns key captions written in modifier glyphs into this desktop's
// key names: "⌘" Ctrl, "⌥" Alt, "⌃" Super, "⇧" Shift, joined to what follows with "+"
// ("⌘A" -> "Ctrl+A", "⌥⇧↓" -> "Alt+Shift+↓"). Flashes, the shortcut catalogues and the
// trainer all caption keys through it.
struct KeyCaptions {
    // `text` with every modifier glyph replaced by its key name, and the names of the
    // modifiers in running text ("Hold Option") by this desktop's; "Space", the arrows
    // and every other character stay.
    static QString platformText(const QString& text);

    // The caption of a key with modifiers: the held modifiers in the order Ctrl, Shift,
    // Alt, Super, then "Space" for the space bar or else the key upper-cased ("Ctrl+A",
    // "Space", "Ctrl+Shift+Alt+Super+K"). Caps Lock and the keypad add nothing.
    static QString shortcutKeyLabel(const QString& key, KeyModifiers modifiers);
};

} // namespace vorlix
