#pragma once

#include <QPixmap>
#include <QRegion>
#include <QSize>

#include <functional>

class QObject;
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
    // that size. With `makeLater` (the widget that keeps this picture), the first paint
    // while no picture is kept draws `region` straight on instead and makes the picture
    // once the event loop turns again: a first frame skips the allocation, clear and copy
    // of a buffer as large as the widget.
    void paint(QPainter& painter, const QRegion& region, QSize size, qreal ratio,
               const std::function<void(QPainter&)>& draw, QObject* makeLater = nullptr);
    // Draws the picture with `draw` unless one of `size` at `ratio` is kept already.
    void make(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw);
    // Drops the picture, so that the next paint draws it anew.
    void clear() { picture_ = QPixmap(); }
    bool isKept() const { return !picture_.isNull(); }

  private:
    QPixmap picture_;
    bool makePending_ = false;
};

} // namespace vorlix
