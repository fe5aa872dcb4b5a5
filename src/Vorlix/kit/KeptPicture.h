#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <functional>

class QObject;
class QPainter;

namespace vorlix {

// A still layer a widget declares (a card, a tile, a sprite, a backdrop, the lanes of one
// frame), kept between paints and drawn anew only when its key changes: its size, its
// device pixel ratio, or the generation the widget bumps with changed() when what the layer
// shows changes. An antialiased shape as tall as a panel costs far more to fill than to
// copy, and the raster engine hands such fills to helper threads, so a repaint would wait
// on them. The widget keeps no picture, flag or size of its own.
class KeptPicture {
  public:
    // Copies `region` of the picture with `painter`, first drawing the picture with `draw`
    // (into a transparent picture of `size` logical pixels at `ratio`) when the one kept
    // is not of that key. With `makeLater` (the widget that keeps this picture), the first
    // paint while no picture is kept draws `region` straight on instead and makes the
    // picture once the event loop turns again: a first frame skips the allocation, clear
    // and copy of a buffer as large as the widget.
    void paint(QPainter& painter, const QRegion& region, QSize size, qreal ratio,
               const std::function<void(QPainter&)>& draw, QObject* makeLater = nullptr);
    // Draws the picture with `draw` unless one of `size` at `ratio` and of the current
    // generation is kept already; true when it drew.
    bool make(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw);
    // The same for a layer written pixel by pixel: `write` gets the cleared picture itself
    // (premultiplied ARGB32, `ratio` set).
    bool makePixels(QSize size, qreal ratio, const std::function<void(QImage&)>& write);
    // What the layer shows has changed: the next paint or make draws it anew, into the
    // same memory while the size holds.
    void changed() { ++generation_; }
    // Drops the picture and its memory, so that the next paint draws it anew.
    void clear() { picture_ = QImage(); }
    bool isKept() const { return !picture_.isNull(); }
    // Whether the picture kept is the one `size` at `ratio` would draw now.
    bool isCurrent(QSize size, qreal ratio) const;
    // The picture last drawn, with its pixel ratio; null before the first.
    const QImage& picture() const { return picture_; }

  private:
    // Makes the picture ready for drawing when it is not current; false when it is.
    bool prepare(QSize size, qreal ratio);

    QImage picture_;
    std::uint64_t generation_ = 0;
    std::uint64_t pictureGeneration_ = 0;
    bool makePending_ = false;
};

} // namespace vorlix
