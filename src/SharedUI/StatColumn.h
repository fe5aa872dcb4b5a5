#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

namespace SharedUI {

// A figure stacked over its caption with a symbol on top, centred in all the width it is given.
class StatColumn final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double iconSize = 16;
    static constexpr double valueSize = 18;
    static constexpr double labelSize = 10;
    static constexpr double spacing = 6;

    // Texts are shown verbatim; the figure comes formatted.
    StatColumn(const QString& icon, const QString& value, const QString& label, QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    const QString& value() const { return value_; }
    const QString& label() const { return label_; }

    QRectF iconRect() const;
    QRectF valueRect() const;
    QRectF labelRect() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_;
    QString value_;
    QString label_;
};

} // namespace SharedUI
