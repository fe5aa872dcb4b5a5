/*
 * Lays out, paints and clicks a vector of DrumPad in one widget. padRect is the single source of
 * geometry, and padAt, paintEvent and setPressed all build on it. A click lights the pad, runs its
 * action and starts a timer from the clock that clears the light after lightSeconds. The grid
 * keeps those timers in lightsOut_. A press records the pad under the cursor, and the release
 * clicks only if it is still over that same pad.
 */
#include "Vorlix/deck/DrumPadGrid.h"

#include "Vorlix/model/DeskClock.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlix {

DrumPadGrid::DrumPadGrid(std::vector<DrumPad> pads, DeskClock& clock, QWidget* parent)
    : QWidget(parent), pads_(std::move(pads)), clock_(clock) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

DrumPadGrid::~DrumPadGrid() = default;

int DrumPadGrid::rows() const {
    // Ceiling division: 6 pads in 4 columns give (6 + 3) / 4 = 2 rows, and no pads give 0.
    return (count() + columns - 1) / columns;
}

QSize DrumPadGrid::sizeHint() const {
    const qreal height = rows() * DrumPad::minimumHeight + std::max(0, rows() - 1) * rowSpacing;
    // Allows 10 pixels per column, so the width hint is 4·10 + 3·8 = 64; two rows give a height of
    // 2·70 + 12 = 152.
    return {static_cast<int>(columns * 10 + (columns - 1) * columnSpacing),
            static_cast<int>(std::ceil(height))};
}

QSize DrumPadGrid::minimumSizeHint() const {
    // With the minimum equal to the hint and a fixed vertical policy, the layout gives the grid
    // exactly the full height of its rows.
    return sizeHint();
}

QRectF DrumPadGrid::padRect(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    // For a width of 400, each column is (400 − 24) / 4 = 94 wide, and column 2 starts at 2·(94 +
    // 8) = 204.
    const qreal columnWidth = (width() - (columns - 1) * columnSpacing) / columns;
    const int row = index / columns;
    const int column = index % columns;
    return {column * (columnWidth + columnSpacing), row * (DrumPad::minimumHeight + rowSpacing), columnWidth,
            DrumPad::minimumHeight};
}

int DrumPadGrid::padAt(QPointF point) const {
    for (int index = 0; index < count(); ++index) {
        if (padRect(index).contains(point)) {
            return index;
        }
    }
    return -1;
}

void DrumPadGrid::setPressed(int index, bool pressed) {
    // No range check here: the index must be valid, as click checks it before calling and the
    // timer reuses that same index.
    DrumPad& pad = pads_[static_cast<std::size_t>(index)];
    if (pad.isPressed != pressed) {
        pad.isPressed = pressed;
        // The glow reaches beyond the pad.
        const qreal reach = DrumPad::lit.glowRadius * 2.0;
        update(padRect(index).adjusted(-reach, -reach, reach, reach).toAlignedRect());
    }
}

void DrumPadGrid::click(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    // Drops timers that have already fired, so lightsOut_ does not grow with every click.
    std::erase_if(lightsOut_, [](const std::unique_ptr<DeskTimer>& timer) { return !timer->isActive(); });
    setPressed(index, true);
    // A copy: the action may reach back into the grid.
    const std::function<void()> action = pads_[static_cast<std::size_t>(index)].action;
    if (action) {
        action();
    }
    auto timer = clock_.makeTimer();
    // The index is captured by value, so each timer clears the pad it lit.
    timer->start(intervalOfSeconds(lightSeconds), false, [this, index] { setPressed(index, false); });
    lightsOut_.push_back(std::move(timer));
}

void DrumPadGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRegion(event->region());
    const qreal reach = DrumPad::lit.glowRadius * 2.0;
    for (int index = 0; index < count(); ++index) {
        const QRectF frame = padRect(index);
        // Skips pads whose frame plus glow margin lies outside the region being repainted.
        if (event->region().intersects(frame.adjusted(-reach, -reach, reach, reach).toAlignedRect())) {
            pads_[static_cast<std::size_t>(index)].paint(painter, frame);
        }
    }
}

void DrumPadGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press outside every pad stores -1, so its release clicks nothing.
    pressedPad_ = padAt(event->position());
    event->accept();
}

void DrumPadGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Resets pressedPad_ as it reads it, so a release with no press before it never clicks.
    const int pressed = std::exchange(pressedPad_, -1);
    if (pressed >= 0 && padAt(event->position()) == pressed) {
        click(pressed);
    }
    event->accept();
}

} // namespace vorlix
