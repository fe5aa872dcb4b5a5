#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace vorlix {

// A square grid of 0.5-pixel white lines every 40 pixels from the top-left corner: vertical
// lines at x = 0, 40, … below the width, then horizontal ones at y = 0, 40, … below the
// height. Its faintness is its user's opacity (0.03 on the deck). Clicks pass through.
class GridPattern : public QWidget {
    Q_OBJECT

  public:
    static constexpr qreal spacing = 40.0;
    static constexpr qreal lineWidth = 0.5;

    explicit GridPattern(qreal opacity = 1.0, QWidget* parent = nullptr);
    void setOpacity(qreal opacity);

    // Draws the grid over `area` (anchored at its top-left corner) at `opacity`.
    static void paint(QPainter& painter, const QRectF& area, qreal opacity);
    // A screen's backdrop: a gradient through three evenly spaced colours from the top-left
    // to the bottom-right corner of `area`, with the grid over it at `gridOpacity`.
    static void paintBackdrop(QPainter& painter, const QRectF& area, const QColor& first,
                              const QColor& middle, const QColor& last, qreal gridOpacity);
    // The positions of the lines across `length`.
    static QList<qreal> linePositions(qreal length);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal opacity_;
};

} // namespace vorlix
