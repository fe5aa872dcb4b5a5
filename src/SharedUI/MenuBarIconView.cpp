/*
 * Lays out and paints a tray symbol with an optional count capsule. The layers take the larger of
 * the 22-square frame and the badge; the widget adds the overhang on the right and top. The icon
 * sits at the layers' right, below the overhang, and the badge's right edge reaches the widget's
 * right edge.
 */
#include "SharedUI/MenuBarIconView.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace SharedUI {

namespace {

QFont badgeFont() {
    return systemFont(MenuBarIconView::badgeFontSize, QFont::Bold);
}

} // namespace

MenuBarIconView::MenuBarIconView(const QString& icon, bool isActive, std::optional<qint64> badge,
                                 std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), icon_(icon), isActive_(isActive), badge_(badge), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString MenuBarIconView::badgeText(std::optional<qint64> badge) {
    // For example 150 gives "99", 7 gives "7", and 0 or −3 give an empty string.
    if (!badge || *badge <= 0) {
        return {};
    }
    return QString::number(std::min(*badge, largestBadgeCount));
}

QColor MenuBarIconView::color() const {
    return color_ ? *color_ : accentColour(this);
}

QColor MenuBarIconView::iconColour() const {
    return isActive_ ? color() : secondaryColour(this);
}

QSizeF MenuBarIconView::badgeSize() const {
    const QString text = badgeText(badge_);
    if (text.isEmpty()) {
        return {};
    }
    const QFont font = badgeFont();
    // Padding goes on both sides of the text width and of the line height.
    return {textWidth(text, font) + 2 * badgeHorizontalPadding, lineHeight(font) + 2 * badgeVerticalPadding};
}

QSizeF MenuBarIconView::layoutSize() const {
    const QSizeF badge = badgeSize();
    // For example a 30 × 14 badge gives layers of 30 × 22: the badge decides the width, the frame
    // the height.
    return {std::max(frameSize, badge.width()), std::max(frameSize, badge.height())};
}

QSize MenuBarIconView::sizeHint() const {
    const QSizeF layers = layoutSize();
    // Continuing the example, the hint is 36 × 28, rounded up.
    return {static_cast<int>(std::ceil(layers.width() + badgeOverhang)),
            static_cast<int>(std::ceil(layers.height() + badgeOverhang))};
}

QRectF MenuBarIconView::iconRect() const {
    // The layers share their top-trailing corner, below the overhang's room.
    const QSizeF layers = layoutSize();
    // In the example the icon sits at (8, 6), its right edge meeting the layers' right edge at 30.
    return {layers.width() - frameSize, badgeOverhang, frameSize, frameSize};
}

QRectF MenuBarIconView::badgeRect() const {
    const QSizeF badge = badgeSize();
    if (badge.isEmpty()) {
        return {};
    }
    const QSizeF layers = layoutSize();
    // In the example the badge runs from x 6 to 36 at the top, passing the icon's right edge by 6
    // and starting 6 above the icon.
    return {layers.width() - badge.width() + badgeOverhang, 0, badge.width(), badge.height()};
}

void MenuBarIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Symbols::draw(painter, iconRect(), icon_, iconSize, iconColour(), QFont::Medium);

    const QRectF badge = badgeRect();
    if (badge.isEmpty()) {
        return;
    }
    QPainterPath capsule;
    // Half the shorter side gives the capsule round ends.
    const double radius = std::min(badge.width(), badge.height()) / 2.0;
    capsule.addRoundedRect(badge, radius, radius);
    painter.fillPath(capsule, namedColour(NamedColour::Red));
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, badgeText(badge_));
}

} // namespace SharedUI
