#pragma once

// Connections of the library's own to the X server. Includes Xlib: only files built alone
// (`vorlix_compile_alone`) include this header.

#include <X11/Xlib.h>

#include <atomic>

namespace SharedCore::detail {

// An X11 session (not Wayland) with a display named.
bool isX11Session();

// Declares this client an XInput 2.1 client; false when the server has no XInput2 >= 2.1.
bool queryXInput21(Display* display, int* opcode);

// The display that DISPLAY names, or the one named. A lost connection sets `lost` instead of
// ending the process; from then on no Xlib call may touch that display.
Display* openDisplay(std::atomic<bool>* lost, const char* name = nullptr);
// Closes the display unless its connection was lost (closing it then would end the process).
void closeDisplay(Display* display, const std::atomic<bool>& lost);

bool hasXTest(Display* display);

} // namespace SharedCore::detail
