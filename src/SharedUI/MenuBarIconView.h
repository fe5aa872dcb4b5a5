#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace SharedUI {

// A symbol sized for the tray, tinted by an active flag, with an optional red count badge
// overhanging its top-trailing corner. The widget keeps room for the overhang above and
// beside the icon, which a widget could not draw outside itself.
class MenuBarIconView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double iconSize = 16;
    static constexpr double frameSize = 22;
    static constexpr double badgeFontSize = 9;
    static constexpr double badgeHorizontalPadding = 4;
    static constexpr double badgeVerticalPadding = 1;
    static constexpr double badgeOverhang = 6;
    static constexpr qint64 largestBadgeCount = 99;

    // Without a colour the icon takes the accent colour while active.
    explicit MenuBarIconView(const QString& icon, bool isActive = true,
                             std::optional<qint64> badge = std::nullopt,
                             std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    // The badge's text: the count capped at 99; empty (no badge) when absent, zero or negative.
    static QString badgeText(std::optional<qint64> badge);

    const QString& icon() const { return icon_; }
    bool isActive() const { return isActive_; }
    std::optional<qint64> badge() const { return badge_; }
    // The tint while active.
    QColor color() const;
    // The tint the icon is drawn in now: the colour when active, secondary otherwise.
    QColor iconColour() const;

    // The 22 × 22 icon frame and the badge as drawn (empty without a badge).
    QRectF iconRect() const;
    QRectF badgeRect() const;
    // The size the layers take without the overhang's room.
    QSizeF layoutSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF badgeSize() const;

    QString icon_;
    bool isActive_;
    std::optional<qint64> badge_;
    std::optional<QColor> color_;
};

} // namespace SharedUI
