#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vorlix {

// The indeterminate circular progress indicator: an arc in a tint turning once a second
// around a faint track. It turns only while it is visible.
class ActivitySpinner : public QWidget {
    Q_OBJECT

  public:
    static constexpr int naturalDiameter = 20;
    static constexpr int turnMilliseconds = 1000;

    // `scale` sizes it from the natural 20 pixels (0.9 → 18).
    explicit ActivitySpinner(const QColor& tint, qreal scale = 1.0, QWidget* parent = nullptr);

    QColor tint() const { return tint_; }
    bool isTurning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QColor tint_;
    int diameter_;
    qreal angle_ = 0.0;
    QVariantAnimation* turn_;
};

} // namespace vorlix
