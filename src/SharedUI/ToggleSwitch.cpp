/*
 * Draws a checkable button as a capsule track with a round knob. The knob's side and the track's
 * colour follow isChecked, and the knob's shade follows isDown.
 */
#include "SharedUI/ToggleSwitch.h"

#include "SharedUI/SharedStyle.h"

#include <QPainter>

namespace SharedUI {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? accentColour(this) : withOpacity(primaryColour(this), 0.25));
    painter.drawRoundedRect(track, radius, radius);

    // With the 15 px hint the track is 14 px high, so the knob is 11 px across with 1.5 px clear
    // all round.
    const double knob = track.height() - 3.0;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(isDown() ? QColor(235, 235, 235) : QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

} // namespace SharedUI
