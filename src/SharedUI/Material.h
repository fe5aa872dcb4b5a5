#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRectF>

class QPainter;
class QWidget;

namespace SharedUI {

// A view that can hand out the picture it draws, so translucent layers above it blur the
// real backdrop without grabbing the window.
class BackdropSource {
  public:
    virtual ~BackdropSource() = default;
    // The picture under `rect` (in the source's own coordinates), at whatever reduced
    // resolution the source keeps; what lies outside the source is transparent. Null
    // while the source has drawn nothing.
    virtual QImage backdrop(const QRect& rect) const = 0;
    // Changes whenever the picture changes.
    virtual quint64 backdropGeneration() const = 0;
};

// The translucent material of cards and headers: a blurred copy of what lies behind a
// view, made at reduced resolution, washed a little lighter and kept until the backdrop
// changes. Behind a view comes from the nearest ancestor that is a BackdropSource;
// without one, from the parent's own painting (its children left out), kept until the
// view moves or invalidate() is called.
class MaterialLayer {
  public:
    static constexpr double blurRadius = 30;
    static constexpr double fallbackScale = 0.25;
    static constexpr double washOpacity = 0.12;

    // Fills `shape` of `view` (in its coordinates, inside `bounds`) with the material at `opacity`.
    void paint(QPainter& painter, const QWidget* view, const QPainterPath& shape, const QRectF& bounds,
               double opacity);
    // Drops the kept picture; the next paint makes it again.
    void invalidate() { picture_ = QImage(); }
    // How many pictures were made so far (a cache that holds makes one per backdrop change).
    int renderCount() const { return renderCount_; }

  private:
    QImage makePicture(const QWidget* view, const QRect& bounds);

    const void* source_ = nullptr;
    quint64 generation_ = 0;
    QRect rectInSource_;
    QImage picture_;
    int renderCount_ = 0;
};

} // namespace SharedUI
