/*
 * Draws a row of equal-width segments and keeps one chosen index. sizeHint gives every segment the
 * width of the widest title plus padding, while segmentRect splits the widget's actual width
 * evenly, so painting and hit-testing follow the real size. A left click selects the segment under
 * the cursor and emits segmentChosen even if it was already chosen; setSelectedIndex changes the
 * choice silently and ignores indices out of range.
 */
#include "SharedUI/SegmentedControl.h"

#include "SharedUI/SharedStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QFont segmentFont() {
    return systemFont(SegmentedControl::fontSize);
}

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), titles_(titles) {
    // A fixed policy keeps the layout at sizeHint, so each segment gets the width computed for it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setSelectedIndex(int index) {
    // Out-of-range indices, which is every index when there are no titles, and an unchanged index
    // return without a repaint.
    if (index < 0 || index >= titles_.size() || index == selectedIndex_) {
        return;
    }
    selectedIndex_ = index;
    update();
}

double SegmentedControl::segmentWidth() const {
    double widest = 0;
    for (const QString& title : titles_) {
        widest = std::max(widest, textWidth(title, segmentFont()));
    }
    // Example: if the widest title measures 40, each segment wants 40 + 2 × 12 = 64.
    return widest + 2 * segmentPadding;
}

QSize SegmentedControl::sizeHint() const {
    return {static_cast<int>(std::ceil(segmentWidth() * titles_.size())), static_cast<int>(height)};
}

QRectF SegmentedControl::segmentRect(int index) const {
    // An empty title list yields zero-width segments instead of a division by zero. Example: width
    // 192 with three titles gives 64 each, so segment 2 starts at 128.
    const double width = titles_.isEmpty() ? 0.0 : static_cast<double>(this->width()) / titles_.size();
    return {index * width, 0, width, static_cast<double>(this->QWidget::height())};
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    for (int index = 0; index < titles_.size(); ++index) {
        if (segmentRect(index).contains(event->position())) {
            if (index != selectedIndex_) {
                selectedIndex_ = index;
                update();
            }
            // This is emitted even when the segment was already chosen; clicks that miss every
            // segment are consumed without a signal.
            emit segmentChosen(index);
            return;
        }
    }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The half-pixel inset places the 1-pixel outline on pixel centres so it stays crisp and
    // inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(track, cornerRadius, cornerRadius);
    painter.fillPath(outline, controlBackgroundColour(this));
    painter.setPen(QPen(separatorColour(this), 1.0));
    painter.drawPath(outline);

    for (int index = 0; index < titles_.size(); ++index) {
        const QRectF segment = segmentRect(index);
        const bool chosen = index == selectedIndex_;
        if (chosen) {
            painter.save();
            // Clipping to the outline makes the first and last segments' fill follow the rounded
            // corners.
            painter.setClipPath(outline);
            painter.fillRect(segment, accentColour(this));
            painter.restore();
        } else if (index > 0 && index - 1 != selectedIndex_) {
            painter.drawLine(QPointF(segment.left(), track.top() + 4),
                             QPointF(segment.left(), track.bottom() - 4));
        }
        // The chosen segment's title uses the palette's highlighted-text colour so it reads on the
        // accent fill.
        drawTextLine(painter, segment, titles_.at(index), segmentFont(),
                     chosen ? palette().color(QPalette::HighlightedText) : primaryColour(this),
                     Qt::AlignCenter);
    }
}

} // namespace SharedUI
