#pragma once

#include <QColor>
#include <QWidget>

namespace vorlix {

// A determinate progress bar as wide as it is given: a faint capsule track and, over it, the
// part done in the tint. Values outside 0...1 rest at the ends; NaN shows nothing done.
class LinearProgressBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int barHeight = 4;

    explicit LinearProgressBar(const QColor& tint, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    // The width of the part done, in pixels.
    qreal doneWidth() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    double value_ = 0.0;
};

} // namespace vorlix
