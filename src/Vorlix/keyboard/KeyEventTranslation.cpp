#include "Vorlix/keyboard/KeyEventTranslation.h"

#include <QKeyEvent>

#include <array>

namespace vorlix {

namespace {

// The lock modifier in the X11 state mask, and in Wayland's serialized modifiers.
constexpr quint32 kNativeLockMask = 1u << 1;

bool isModifierKey(int key) {
    static constexpr std::array<int, 14> modifierKeys{
        Qt::Key_Shift,    Qt::Key_Control, Qt::Key_Meta,        Qt::Key_Alt,         Qt::Key_AltGr,
        Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_ScrollLock,  Qt::Key_Super_L,     Qt::Key_Super_R,
        Qt::Key_Hyper_L,  Qt::Key_Hyper_R, Qt::Key_Mode_switch, Qt::Key_Direction_L,
    };
    for (int modifier : modifierKeys) {
        if (key == modifier) {
            return true;
        }
    }
    return key == Qt::Key_Direction_R;
}

// The key ignoring modifiers, lower-cased. Qt names a key that types a character by
// that character (shifted symbols by what Shift makes, as typed), whatever Ctrl, Alt or
// Super add; keys that type a control character (Return, Tab, Escape) keep it, and keys
// that type nothing get a private-use stand-in so that they still count as a key.
QString keyString(const QKeyEvent& event) {
    const int key = event.key();
    if (key == 0 || key == Qt::Key_unknown) {
        return event.text().toLower();
    }
    if (key < Qt::Key_Escape) {
        const char32_t character = static_cast<char32_t>(key);
        return QString::fromUcs4(&character, 1).toLower();
    }
    if (!event.text().isEmpty()) {
        return event.text().toLower();
    }
    return QString(QChar(0xF700 + (key & 0xFF)));
}

} // namespace

KeyModifiers keyModifiersFrom(const QKeyEvent& event) {
    const Qt::KeyboardModifiers qt = event.modifiers();
    KeyModifiers modifiers;
    modifiers.setFlag(KeyModifier::shift, qt.testFlag(Qt::ShiftModifier));
    modifiers.setFlag(KeyModifier::ctrl, qt.testFlag(Qt::ControlModifier));
    modifiers.setFlag(KeyModifier::alt, qt.testFlag(Qt::AltModifier));
    modifiers.setFlag(KeyModifier::super, qt.testFlag(Qt::MetaModifier));
    modifiers.setFlag(KeyModifier::keypad, qt.testFlag(Qt::KeypadModifier));
    modifiers.setFlag(KeyModifier::capsLock, (event.nativeModifiers() & kNativeLockMask) != 0);
    return modifiers;
}

std::optional<KeyboardEvent> keyboardEventFrom(const QKeyEvent& event) {
    const bool down = event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    const bool up = event.type() == QEvent::KeyRelease;
    if (!down && !up) {
        return std::nullopt;
    }
    KeyboardEvent result;
    result.keyCode = event.key();
    result.modifiers = keyModifiersFrom(event);
    result.isAutoRepeat = event.isAutoRepeat();
    if (isModifierKey(event.key())) {
        result.type = KeyboardEvent::Type::modifiersChanged;
        return result;
    }
    if (!down) {
        return std::nullopt;
    }
    result.type = KeyboardEvent::Type::keyDown;
    result.key = keyString(event);
    result.characters = event.text();
    return result;
}

} // namespace vorlix
