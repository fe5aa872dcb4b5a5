#include "Vorlix/overlays/OverlayWindow.h"

#include <QWidget>

namespace vorlix {

void configureOverlayWindow(QWidget& window, bool translucent) {
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                          Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window.setAttribute(Qt::WA_TransparentForMouseEvents);
    window.setAttribute(Qt::WA_TranslucentBackground, translucent);
    // An overlay left on screen must not keep the application from quitting.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    window.setFocusPolicy(Qt::NoFocus);
}

QRect centredCard(const QRect& display, QSize size) {
    size = size.boundedTo(display.size()).expandedTo(QSize(0, 0));
    // An odd leftover pixel goes to the right and bottom.
    const QPoint offset((display.width() - size.width()) / 2, (display.height() - size.height()) / 2);
    return QRect(display.topLeft() + offset, size);
}

} // namespace vorlix
