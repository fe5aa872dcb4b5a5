#pragma once

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/overlays/KeyPressBubble.h"
#include "Vorlix/overlays/SoftDiscCanvas.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

namespace vorlix {

// The transparent layer over the whole window that shows every key the visualizer holds
// as a bubble at its place, faint rings behind a crowd of three or more, and the disco
// rays while disco mode is on. It never takes a click: they reach the panels beneath.
// Its frame clock runs only while a bubble is up and the layer shows; the rays alone
// repaint with the visualizer's hue ticks. With no bubble and disco off it costs nothing.
class KeyPressOverlayView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double frameSeconds = 1.0 / 60.0;
    // The blurred parts are drawn at this fraction of the layer's resolution and scaled
    // up: they hold no detail finer than their blur.
    static constexpr int softDownscale = 4;

    // `clock` must be the one the visualizer stamps its bubbles with.
    KeyPressOverlayView(KeyboardVisualizerManager& manager, std::shared_ptr<DeskClock> clock,
                        QWidget* parent = nullptr);
    ~KeyPressOverlayView() override;

    // Whether the frame clock runs.
    bool isAnimating() const { return frameClock_ != nullptr; }

    // One bubble as it stands now.
    struct BubbleFrame {
        QUuid id;
        QString key;
        QColor colour;
        QPointF centre;
        KeyPressBubble::Motion motion;
    };
    // The bubbles at the clock's current time, back to front.
    QList<BubbleFrame> bubbleFrames() const;
    bool showsRings() const;
    bool showsRays() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void keyEventsChanged();
    void hueChanged();
    void discoChanged();
    void updateFrameClock();
    void frame();
    // What the layer draws on, at the clock's current time.
    QRegion coveredRegion() const;
    void repaintCovered();
    void drawRings(QPainter& painter, int count, qreal ratio);
    void drawSoftLayer(QPainter& painter, const QRect& dirty, double time);
    void drawRays(QPainter& painter, qreal ratio);
    double now() const { return clock_->mediaTime(); }

    KeyboardVisualizerManager& manager_;
    std::shared_ptr<DeskClock> clock_;
    std::unique_ptr<DeskTimer> frameClock_;
    QHash<QUuid, std::shared_ptr<KeyPressBubble>> bubbles_;
    SoftDiscCanvas softCanvas_;
    QImage softLayer_;
    QImage softScaled_;
    QRegion painted_;

    // The rings stand still: one picture per layer size and ring count.
    struct RingPicture {
        QSize size;
        int count = 0;
        qreal ratio = 0;
        QPoint origin;
        QImage image;
    };
    RingPicture rings_;
    // The rays stand still and only change colour: each keeps its coverage, drawn once per
    // layer size, and is tinted into its picture at every frame.
    struct RaySprite {
        // Which of the fan's rays it is.
        std::size_t index = 0;
        QPoint origin;
        QImage coverage;
        QImage image;
        // Per row of the picture, the columns the ray touches: first and one past the last.
        std::vector<std::pair<int, int>> columns;
    };
    QSize raysSize_;
    qreal raysRatio_ = 0;
    std::vector<RaySprite> rays_;
};

} // namespace vorlix
