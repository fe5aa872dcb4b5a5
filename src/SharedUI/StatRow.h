#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

namespace SharedUI {

// A caption on the left and a figure on the trailing edge, after a symbol in a frame of
// fixed width, so the captions of stacked rows start at the same place.
class StatRow final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double iconFrameWidth = 24;
    static constexpr double valueSize = 13;

    // Texts are shown verbatim; the figure comes formatted. Symbol and caption use the
    // widget's own font.
    StatRow(const QString& icon, const QString& label, const QString& value, QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    const QString& label() const { return label_; }
    const QString& value() const { return value_; }

    QRectF iconRect() const;
    QRectF labelRect() const;
    QRectF valueRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double inheritedSize() const;

    QString icon_;
    QString label_;
    QString value_;
};

} // namespace SharedUI
