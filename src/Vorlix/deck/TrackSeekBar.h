#pragma once

#include <QWidget>

namespace vorlix {

// A track row's seek bar: a faint groove, a cyan-to-pink fill as long as the progress and a
// glowing white knob at its end, which grows while the pointer is over the bar. A press seeks
// and a drag keeps seeking, always to a fraction within 0...1 of the bar's width.
class TrackSeekBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int barHeight = 12;
    static constexpr int grooveHeight = 4;
    static constexpr int knobDiameter = 8;
    static constexpr int hoverKnobDiameter = 12;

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

  private:
    qreal fillWidth() const;
    void setHovering(bool hovering);

    double progress_ = 0.0;
    bool hovering_ = false;
    qreal opacity_ = 1.0;
};

} // namespace vorlix
