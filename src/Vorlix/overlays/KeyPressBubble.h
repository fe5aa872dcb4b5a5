#pragma once

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;

namespace vorlix {

class SoftDiscCanvas;

// One key bubble: ripples, a glow, a glossy core and the key's text, springing in, then
// rising and fading. Its motion depends only on its age, so the layer draws any moment
// straight from the clock. The blurred parts are drawn by the layer into a coarse soft
// layer behind all bubbles; the sharp parts come from an image made once per bubble.
class KeyPressBubble {
  public:
    static constexpr double springResponse = 0.4;
    static constexpr double springDamping = 0.5;
    static constexpr double rippleSeconds = 0.6;
    static constexpr double riseSeconds = 1.2;
    static constexpr double risePoints = 100;
    // The layout square: the largest ring's frame.
    static constexpr double frameSide = 200;
    static constexpr double coreDiameter = 80;
    static constexpr double coreStrokeWidth = 3;
    static constexpr int textPixelSize = 28;

    // Where the four animated values stand `seconds` after the bubble appeared.
    struct Motion {
        double scale = 0;
        double opacity = 1;
        double offset = 0;
        double rippleScale = 1;
    };
    static Motion motionAt(double seconds);

    // A filled circle blurred by `blurRadius` (a Gaussian of half that deviation), in
    // the bubble's own points around its centre, before the bubble's scale.
    struct SoftDisc {
        QPointF centre;
        double radius = 0;
        double blurRadius = 0;
        QColor colour;
    };
    // The blurred parts at `motion` from back to front: three ripple rings, the outer and
    // inner glow and the core's shadow.
    static std::vector<SoftDisc> softDiscs(const QColor& colour, const Motion& motion);
    // How far from its centre a bubble in `motion` can reach, in layer points.
    static double reach(const Motion& motion);

    explicit KeyPressBubble(const KeyboardVisualizerManager::KeyEvent& event);

    const KeyboardVisualizerManager::KeyEvent& event() const { return event_; }
    // Where its centre stands in the layer in `motion`: the event's position, risen.
    QPointF centreAt(const Motion& motion) const;
    // Draws the sharp parts (core, rim, highlight, the key with its shadows) at `motion`.
    void drawBody(QPainter& painter, const Motion& motion, qreal devicePixelRatio);
    // Where drawBody draws at `motion`, in layer points.
    QRectF bodyRect(const Motion& motion, qreal devicePixelRatio);
    // Lays the soft parts at `motion` on `canvas`, whose pixels are `canvasScale` layer
    // points each.
    void drawSoft(SoftDiscCanvas& canvas, const Motion& motion, double canvasScale) const;
    // Draws one blurred disc `scale`d about `origin`, at `opacity`.
    static void drawSoftDisc(QPainter& painter, const SoftDisc& disc, const QPointF& origin, double scale,
                             double opacity);

  private:
    // Bodies of this many keys are kept ready for any colour.
    static constexpr int bodyCacheCapacity = 128;
    // The sharp parts for `key` in `colour`, with the picture's top-left corner from the
    // bubble's centre in `origin`.
    static QImage renderBody(const QString& key, const QColor& colour, qreal devicePixelRatio,
                             QPointF& origin);
    void makeBody(qreal devicePixelRatio);

    KeyboardVisualizerManager::KeyEvent event_;
    QImage body_;
    // The body image's top-left corner from the bubble's centre, in points.
    QPointF bodyOrigin_;
};

} // namespace vorlix
