#pragma once

#include <QPixmap>
#include <QRegion>
#include <QSize>

#include <functional>

class QPainter;

namespace vorlix {

// A still picture of a widget's whole area (a card, a tile) kept between paints and drawn
// anew only when the widget's size or pixel ratio changes. An antialiased shape as tall as
// a panel costs far more to fill than to copy, and the raster engine hands such fills to
// helper threads, so a repaint would wait on them.
class KeptPicture {
  public:
    // Copies `region` of the picture with `painter`, first drawing the picture with `draw`
    // (into a transparent picture of `size` logical pixels at `ratio`) when there is none of
    // that size.
    void paint(QPainter& painter, const QRegion& region, QSize size, qreal ratio,
               const std::function<void(QPainter&)>& draw);
    // Draws the picture with `draw` unless one of `size` at `ratio` is kept already.
    void make(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw);
    // Drops the picture, so that the next paint draws it anew.
    void clear() { picture_ = QPixmap(); }

  private:
    QPixmap picture_;
};

} // namespace vorlix
