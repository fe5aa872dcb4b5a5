#pragma once

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

namespace SharedUI {

// A key combination as small key caps joined by "+", keys in the order pressed.
class ShortcutBadge final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double fontSize = 10;
    static constexpr double spacing = 2;
    static constexpr double capHorizontalPadding = 5;
    static constexpr double capVerticalPadding = 2;
    static constexpr double capCornerRadius = 4;
    static constexpr double capBorderOpacity = 0.2;
    static constexpr double separatorPadding = 2;
    static const QString separator;

    // Keys are shown verbatim, one cap each.
    explicit ShortcutBadge(const QStringList& keys, QWidget* parent = nullptr);

    const QStringList& keys() const { return keys_; }

    enum class PartKind { Cap, Separator };
    struct Part {
        PartKind kind;
        QString text;
        QRectF rect;
    };
    // Caps and separators left to right: n caps and n - 1 separators.
    QList<Part> parts() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList keys_;
};

} // namespace SharedUI
