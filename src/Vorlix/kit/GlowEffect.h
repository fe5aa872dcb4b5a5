#pragma once

#include <QColor>
#include <QGraphicsEffect>

namespace vorlix {

// A soft glow behind a widget's rounded shape, drawn from a cached sprite (GlowSprites), so
// a glowing pad or button costs one blit per repaint. Unlike a child's painting, the glow
// may spill past the widget's edges, as a shadow does. Transparent colour: no glow.
// While the widget enters or leaves (a move, fade or scale transition), widget and glow are
// drawn together at an offset, an opacity and a scale about the widget's centre.
class GlowEffect : public QGraphicsEffect {
    Q_OBJECT

  public:
    explicit GlowEffect(QObject* parent = nullptr);

    // `shape` in the widget's coordinates; an empty rectangle means the whole widget.
    void setGlow(const QColor& colour, qreal radius, qreal cornerRadius, const QRectF& shape = QRectF());
    QColor colour() const { return colour_; }
    qreal radius() const { return radius_; }
    // Draws the widget and its glow moved by `offset` (logical pixels) at `opacity` (0...1),
    // scaled by `scale` (0...1) about the widget's centre.
    void setPresentation(qreal opacity, QPointF offset, qreal scale = 1.0);
    qreal opacity() const { return opacity_; }
    QPointF offset() const { return offset_; }
    qreal scale() const { return scale_; }

  protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

  private:
    QColor colour_ = Qt::transparent;
    qreal radius_ = 0.0;
    qreal cornerRadius_ = 0.0;
    QRectF shape_;
    qreal opacity_ = 1.0;
    QPointF offset_;
    qreal scale_ = 1.0;
};

} // namespace vorlix
