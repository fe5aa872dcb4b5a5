#pragma once

#include <functional>
#include <optional>

class QScreen;
struct xcb_connection_t;

namespace vorlix {

// Whether windows drawn translucent over other applications really blend with them on a
// display. Only a compositing manager blends: without one the window system shows a
// translucent window's colours as if they were opaque, so an overlay meant to dim a display
// would black it out instead. Overlays ask for each display before they show there and,
// where none composites, never cover that display. Main thread only.
class OverlayCompositing final {
  public:
    // Asks the window system now (compositors come and go during a session) about
    // `screen`, or the display's default screen when none is given. On X11 a compositing
    // manager runs on a screen when the `_NET_WM_CM_S<n>` selection of that screen's X
    // screen has an owner (one round trip; an X display can hold several X screens, each
    // with a compositor of its own or none); a Wayland session always composites, its X11
    // clients included. The offscreen platform counts as compositing; any other platform
    // as not.
    static bool isActive(const QScreen* screen = nullptr);
    // Whether the `_NET_WM_CM_S<screenNumber>` selection has an owner on this X11 connection.
    static bool x11SelectionHasOwner(xcb_connection_t* connection, int screenNumber);
    // The number of the X screen that `screen` lies on, or -1 where it cannot be told (not
    // X11). Asked of the window system once per display; on a display of several X screens
    // a hidden window is left on each of them to tell.
    static int x11ScreenNumber(const QScreen* screen);
    // A fixed answer for every display instead of asking, for tests on the offscreen
    // platform; an empty one asks again.
    static void setAnswer(std::optional<bool> answer);
    // An answer for each display, for tests of displays that differ.
    static void setAnswer(std::function<bool(const QScreen*)> answer);
};

} // namespace vorlix
