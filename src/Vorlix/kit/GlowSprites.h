#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace vorlix {

// Soft glows and shadows for views that repaint often: each glow is blurred once per
// shape, size, colour and radius and then drawn from the cache. A glow of radius r is a
// Gaussian of standard deviation r / 2 around the shape's outline, reaching about r
// beyond it, like the declarative toolkit's shadow radius. Main thread only.
class GlowSprites {
  public:
    static GlowSprites& shared();

    // The glow of a rounded rectangle (a circle when `cornerRadius` is half the shorter
    // side) in `colour`, drawn centred on `shape`.
    void drawRoundedRect(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& colour,
                         qreal radius);
    // The glow of any drawing: `paintMask` draws the shape (in any opaque colour) into an
    // area of `size` logical pixels; `key` must change whenever that drawing does. The glow
    // is drawn with its area's top-left corner at `topLeft`.
    void drawMask(QPainter& painter, const QString& key, const QSizeF& size, const QPointF& topLeft,
                  const std::function<void(QPainter&)>& paintMask, const QColor& colour, qreal radius);
    // The glow of an alpha image already rendered (its device pixel ratio is honoured).
    void drawImage(QPainter& painter, const QString& key, const QImage& alpha, const QPointF& topLeft,
                   const QColor& colour, qreal radius);

    // Sprites made since start (for tests and benchmarks: a steady screen makes none).
    int spritesMade() const { return spritesMade_; }
    void clear();

    // Blurs the alpha channel of `mask` (Format_Alpha8) in place with three box passes each
    // way, close to a Gaussian of standard deviation `sigmaPixels`.
    static void blurAlpha(QImage& mask, qreal sigmaPixels);
    // Margin, in logical pixels, the blur of `radius` needs around a shape.
    static qreal margin(qreal radius);
    // An alpha mask of `size` logical pixels plus the margin for `radius` on every side,
    // with `paintMask` drawing into it from the inner area's top-left corner.
    static QImage maskWithMargin(const QSizeF& size, qreal devicePixelRatio, qreal radius,
                                 const std::function<void(QPainter&)>& paintMask);
    // Blurs such a mask into a glow of `colour`; draw it at the shape's top-left corner
    // less margin(radius). For glows a view keeps itself instead of caching here.
    static QPixmap renderGlow(const QImage& maskWithMargin, const QColor& colour, qreal radius);

  private:
    GlowSprites() = default;

    static constexpr int capacity = 256;
    QHash<QString, QPixmap> cache_;
    QList<QString> order_;
    int spritesMade_ = 0;
};

} // namespace vorlix
