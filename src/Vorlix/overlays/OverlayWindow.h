#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace vorlix {

// Makes `window` an overlay: a frameless top-level window above everything that lets
// every click through and never takes the keyboard from the window the performer types
// into. `translucent` asks for a window that blends with what lies beneath; only do so
// where a compositor runs (OverlayCompositing). Call before the window is first shown.
void configureOverlayWindow(QWidget& window, bool translucent);

// Where an opaque overlay of `size` sits on `display`: centred, never larger than the
// display.
QRect centredCard(const QRect& display, QSize size);

} // namespace vorlix
