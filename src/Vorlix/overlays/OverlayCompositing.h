#pragma once

#include <optional>

struct xcb_connection_t;

namespace vorlix {

// Whether windows drawn translucent over other applications really blend with them.
// Only a compositing manager blends: without one the window system shows a translucent
// window's colours as if they were opaque, so an overlay meant to dim a display would
// black it out instead. Overlays ask before they show and, without a compositor, never
// cover a display. Main thread only.
class OverlayCompositing final {
  public:
    // Asks the window system now (compositors come and go during a session). On X11 a
    // compositing manager runs when the `_NET_WM_CM_S<n>` selection of the default
    // screen has an owner (one round trip); a Wayland session always composites, its
    // X11 clients included. The offscreen platform counts as compositing; any other
    // platform as not.
    static bool isActive();
    // Whether the `_NET_WM_CM_S<screenNumber>` selection has an owner on this X11 connection.
    static bool x11SelectionHasOwner(xcb_connection_t* connection, int screenNumber);
    // A fixed answer instead of asking, for tests on the offscreen platform; an empty
    // one asks again.
    static void setAnswer(std::optional<bool> answer);
};

} // namespace vorlix
