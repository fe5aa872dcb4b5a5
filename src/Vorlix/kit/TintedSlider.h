#pragma once

#include <QColor>
#include <QWidget>

namespace vorlix {

// A horizontal slider over a range of doubles, tinted: the track left of the knob in the
// tint, the rest faint, a white knob. It shows a value with setValue() (exactly, never
// snapped to its step: a value outside the range rests the knob at that end) and writes
// only on a user move, as the desktop's sliders do: a press on the knob grabs it where it is
// held and changes nothing, a press on the track moves the knob there, and a drag keeps the
// knob where it was grabbed under the pointer. Each new value is emitted through
// valueMoved(), on the step grid counted from the minimum (step 0: continuous). Takes no
// keyboard focus and leaves the mouse wheel to the scroll area.
class TintedSlider : public QWidget {
    Q_OBJECT

  public:
    static constexpr int knobDiameter = 16;
    static constexpr int trackHeight = 4;

    TintedSlider(double minimum, double maximum, double step, const QColor& tint, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double step() const { return step_; }

    // Where the knob stands for `value`, 0 (left end) … 1 (right end).
    double fractionFor(double value) const;
    // What a move to `fraction` of the track writes.
    double valueAt(double fraction) const;
    // The knob's centre for `value`, in this widget's coordinates.
    QPointF knobCentre(double value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void valueMoved(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // Moves the knob's centre to `x`, or the grabbed point of the knob to `pointerX`.
    void moveTo(qreal x);
    void dragTo(qreal pointerX);
    qreal trackLeft() const;
    qreal trackWidth() const;

    double minimum_;
    double maximum_;
    double step_;
    QColor tint_;
    double value_;
    bool dragging_ = false;
    // Where the pointer holds the knob, from its centre; and where the pointer was last acted on.
    qreal grabOffset_ = 0.0;
    qreal lastPointerX_ = 0.0;
};

} // namespace vorlix
