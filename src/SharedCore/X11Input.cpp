#include "SharedCore/X11Input.h"

#include "SharedCore/X11Connection.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace SharedCore::detail {

bool x11InputAvailable() {
    if (!isX11Session()) {
        return false;
    }
    std::atomic<bool> lost{false};
    Display* display = openDisplay(&lost);
    if (!display) {
        return false;
    }
    int opcode = 0;
    const bool available = queryXInput21(display, &opcode) && hasXTest(display) && !lost.load();
    closeDisplay(display, lost);
    return available;
}

QString keyTextForKeysym(unsigned long keysym, int maximumLength) {
    const char32_t codePoint = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
    if (codePoint == 0) {
        return {};
    }
    return QString::fromUcs4(&codePoint, 1).left(maximumLength);
}

bool isDeleteKeysym(unsigned long keysym) {
    return keysym == XK_BackSpace || keysym == XK_Delete || keysym == XK_KP_Delete;
}

unsigned long keysymForCodePoint(char32_t codePoint) {
    switch (codePoint) {
    case U'\n':
    case U'\r':
        return XK_Return;
    case U'\t':
        return XK_Tab;
    case U'\b':
        return XK_BackSpace;
    case 0x7f:
        return XK_Delete;
    default:
        break;
    }
    if (codePoint < 0x20 || (codePoint >= 0x80 && codePoint < 0xa0) || codePoint > 0x10ffff) {
        return NoSymbol;
    }
    // Latin-1 keysyms are the code points themselves; every other character has its
    // Unicode keysym.
    if (codePoint < 0x100) {
        return codePoint;
    }
    return 0x01000000UL | codePoint;
}

} // namespace SharedCore::detail
