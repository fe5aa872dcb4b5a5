#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace vorlix {

// A track row's seek bar: a faint groove, a cyan-to-pink fill as long as the progress and a
// glowing white knob at its end, which grows while the pointer is over the bar. A press seeks
// and a drag keeps seeking, always to a fraction within 0...1 of the bar's width.
// A new progress slides in over a tenth of a second (the fill evenly, the knob easing), which
// smooths the steps of the position clock; under a drag both follow the pointer at once.
class TrackSeekBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int barHeight = 12;
    static constexpr int grooveHeight = 4;
    static constexpr int knobDiameter = 8;
    static constexpr int hoverKnobDiameter = 12;
    static constexpr qreal glowRadius = 3.0;
    static constexpr qreal hoverGlowRadius = 6.0;
    static constexpr int slideMilliseconds = 100;
    static constexpr double minimumSlidePixels = 1.0;
    static constexpr int hoverMilliseconds = 150;

    explicit TrackSeekBar(QWidget* parent = nullptr);

    // The fraction of the track played; shown as given (NaN as nothing played), drawn within the bar.
    void setProgress(double progress);
    double progress() const { return progress_; }
    bool isHovering() const { return hovering_; }
    // The whole bar's opacity (an idle track's bar is faint).
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    // The fraction a pointer at `x` asks for on a bar `width` wide: x / width within 0...1,
    // and 0 for a bar of no width.
    static double fractionAt(qreal x, qreal width);
    // The fractions of the bar the fill and the knob's centre reach now (within 0...1); they
    // differ from the progress only while sliding.
    double shownFill() const;
    double shownKnob() const;
    // 0 away from the bar, 1 with the pointer over it, between while the knob grows or shrinks.
    double hoverAmount() const { return hoverAmount_; }
    qreal shownKnobDiameter() const;
    bool isMoving() const;
    // The knob's centre, in this widget's coordinates.
    QPointF knobCentre() const;

  signals:
    void seekRequested(double fraction);
    void hoveringChanged(bool hovering);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // The progress as drawn: within 0...1, NaN as nothing played.
    double target() const;
    void setHovering(bool hovering);

    double progress_ = 0.0;
    bool hovering_ = false;
    bool dragging_ = false;
    qreal opacity_ = 1.0;
    // A slide runs its clock from 0 to 1 and carries fill and knob from where they stood.
    QVariantAnimation slide_;
    double fillFrom_ = 0.0;
    double knobFrom_ = 0.0;
    QVariantAnimation hover_;
    double hoverAmount_ = 0.0;
};

} // namespace vorlix
