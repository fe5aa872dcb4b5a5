#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace SharedUI {

// A clickable tray popover row: a tinted icon tile, a title and a trailing chevron. A
// click anywhere in the row, empty middle included, calls the action; the bands of
// padding above and below it do not react.
class ActionRow final : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr double spacing = 12;
    static constexpr double iconSize = 14;
    static constexpr double titleSize = 13;
    static constexpr double chevronSize = 10;
    static constexpr double verticalPadding = 6;

    // Without a colour the icon and its tile take the accent colour.
    ActionRow(const QString& icon, const QString& title, std::optional<QColor> color,
              std::function<void()> action, QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    const QString& title() const { return title_; }
    QColor color() const;
    const std::function<void()>& action() const { return action_; }

    // The clickable row, without the padding bands.
    QRectF rowRect() const;
    QRectF tileRect() const;
    QRectF titleRect() const;
    QRectF chevronRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    QString title_;
    std::optional<QColor> color_;
    std::function<void()> action_;
};

} // namespace SharedUI
