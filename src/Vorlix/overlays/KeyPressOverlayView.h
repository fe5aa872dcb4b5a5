#pragma once

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/kit/KeptPicture.h"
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
#include <optional>
#include <vector>

namespace vorlix {

// The transparent layer over the whole window that shows every key the visualizer holds
// as a bubble at its place, faint rings behind a crowd of three or more, and the disco
// rays while disco mode is on. It never takes a click: they reach the panels beneath.
// Its frame clock runs at the display's refresh rate only while a bubble is up and the
// layer shows, and keys coming and going only show at its next frame; the rays alone
// repaint with the visualizer's hue ticks. With no bubble and disco off it costs nothing.
// While bubbles fly it keeps a picture of what the window painted beneath it: a frame in
// which nothing beneath changed draws that picture and the bubbles, and the panels beneath
// are not painted again; whatever changed beneath is painted first, as always.
class KeyPressOverlayView final : public QWidget {
    Q_OBJECT

  public:
    // The frame clock's interval where the display tells no refresh rate.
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
    // Seconds between two frames: one refresh of the layer's display.
    double frameInterval() const;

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
    void resizeEvent(QResizeEvent* event) override;

  private:
    void keyEventsChanged();
    void hueChanged();
    void discoChanged();
    void updateFrameClock();
    void frame();
    // What the layer draws on, at the clock's current time.
    QRegion coveredRegion() const;
    // Repaints what the bubbles cover now and covered before; a `frame` of the clock draws
    // over the kept picture of what lies beneath where it can.
    void repaintCovered(bool frame = false);
    // The window's own picture (its backing store), where it is a plain raster image.
    QImage* windowPicture() const;
    bool keepsPictureBeneath(const QRect& area) const;
    QRect devicePixels(const QRect& rect) const;
    // Copies `region` of what the window painted beneath the layer into the kept picture.
    void keepPictureBeneath(const QRegion& region);
    // Copies `region` of the kept picture back into the window's `picture`.
    void drawPictureBeneath(QImage& picture, const QRegion& region);
    void drawRings(QPainter& painter, int count, qreal ratio);
    // Composes the glow of `events` at `time` over `dirty` on `canvas` and lays it over the
    // painter; where its picture is kept scaled up in `scaled`, where that lies.
    std::optional<QPoint> drawSoftLayer(QPainter& painter, const QRect& dirty, double time,
                                        const QList<KeyboardVisualizerManager::KeyEvent>& events,
                                        SoftDiscCanvas& canvas, QImage& scaled);
    void drawRays(QPainter& painter, qreal ratio);
    double now() const { return clock_->mediaTime(); }

    KeyboardVisualizerManager& manager_;
    std::shared_ptr<DeskClock> clock_;
    std::unique_ptr<DeskTimer> frameClock_;
    QHash<QUuid, std::shared_ptr<KeyPressBubble>> bubbles_;
    SoftDiscCanvas softCanvas_;
    QImage softLayer_;
    QImage softScaled_;
    // The last frame as it was drawn, while the frame clock runs: its time, its bubbles and
    // where its glow's picture lies (softScaled_, with softCanvas_ still as composed).
    struct ShownFrame {
        bool kept = false;
        double time = 0;
        QList<KeyboardVisualizerManager::KeyEvent> events;
        QPoint glowAt;
        qreal ratio = 0;
    };
    ShownFrame shownFrame_;
    // The next paint is a frame that repaintCovered asked for.
    bool freshPaint_ = false;
    QRegion painted_;
    // What lies beneath the layer, as the window last painted it, and where that is known.
    QImage beneath_;
    QRegion beneathKept_;
    // The frame now painting draws the kept picture instead of letting the window paint it.
    bool covering_ = false;
    // Where that frame's bubbles drew at the frame before and draw now.
    QRegion coveringDirty_;

    // The rings stand still: a picture anew with the layer's size and the rings shown.
    KeptPicture rings_;
    int ringsShown_ = 0;
    // The rays stand still and only change colour: each keeps its coverage, drawn anew with
    // the layer's size, and is tinted into its picture at every frame.
    struct RaySprite {
        QPoint origin;
        KeptPicture coverage;
        QImage image;
        // Per row of the picture, the columns the ray touches: first and one past the last.
        std::vector<std::pair<int, int>> columns;
    };
    // One per ray of the fan, in its order.
    std::vector<RaySprite> rays_;
};

} // namespace vorlix
