#pragma once

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/overlays/KeyPressBubble.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QUuid>
#include <QWidget>

#include <memory>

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
    double now() const { return clock_->mediaTime(); }

    KeyboardVisualizerManager& manager_;
    std::shared_ptr<DeskClock> clock_;
    std::unique_ptr<DeskTimer> frameClock_;
    QHash<QUuid, std::shared_ptr<KeyPressBubble>> bubbles_;
    QImage softLayer_;
    QRegion painted_;
};

} // namespace vorlix
