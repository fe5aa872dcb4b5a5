#pragma once

#include "Vorlix/deck/DrumPad.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace vorlix {

class DeskClock;
class DeskTimer;

// The pads in rows of four, drawn as one widget: columns share the width left after the
// spacing between them; rows are the pads' minimum height apart by the row spacing. A
// click (press and release on one pad) lights the pad, runs its action and puts the light
// out a tenth of a second later; every click schedules its own, never cancelled, so a
// second click within that time goes dark with the first one's. A click outside every
// pad does nothing.
class DrumPadGrid : public QWidget {
    Q_OBJECT

  public:
    static constexpr int columns = 4;
    static constexpr qreal columnSpacing = 8.0;
    static constexpr qreal rowSpacing = 12.0;
    static constexpr double lightSeconds = 0.1;

    // The light's timers come from `clock`, which must outlive the grid.
    DrumPadGrid(std::vector<DrumPad> pads, DeskClock& clock, QWidget* parent = nullptr);
    ~DrumPadGrid() override;

    int count() const { return static_cast<int>(pads_.size()); }
    const DrumPad& pad(int index) const { return pads_[static_cast<std::size_t>(index)]; }
    // Pad `index`'s frame in the grid's coordinates.
    QRectF padRect(int index) const;
    // The pad under `point`, or -1.
    int padAt(QPointF point) const;
    // What a click on pad `index` does (as the mouse's press and release there).
    void click(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int rows() const;
    void setPressed(int index, bool pressed);

    std::vector<DrumPad> pads_;
    DeskClock& clock_;
    // Lights waiting to go out; those that have fired are dropped at the next click.
    std::vector<std::unique_ptr<DeskTimer>> lightsOut_;
    int pressedPad_ = -1;
};

} // namespace vorlix
