#pragma once

#include "SharedUI/AnimationClock.h"
#include "SharedUI/Material.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>

namespace SharedUI {

// A full-window backdrop: four soft coloured blobs drifting over black. The picture is a
// function of the time of day, the size, the colours and the speed; it is drawn at reduced
// resolution (the heavy blur hides it), at most 60 times a second, and only while it can be
// seen: not while hidden, in a minimised window or scrolled out of view.
// Cards placed on it blur this picture for their material.
class MeshGradientBackground final : public QWidget, public BackdropSource {
    Q_OBJECT

  public:
    struct Blob {
        QPointF centre;
        QRectF ellipse;
        QColor colour; // at full opacity; the paint runs from 0.6 of it to none
        QPointF gradientStart;
        QPointF gradientEnd;
    };

    static constexpr int blobCount = 4;
    static constexpr double defaultSpeed = 0.5;
    static constexpr double reach = 0.3;
    static constexpr double verticalFrequency = 0.7;
    static constexpr double blobSize = 0.8;
    static constexpr double blobOpacity = 0.6;
    static constexpr double blurRadius = 60;
    static constexpr int maximumFramesPerSecond = 60;
    // The blobs are drawn and blurred at this fraction of the view's size.
    static constexpr double renderScale = 0.125;
    static const QColor baseColour;

    // Purple, blue, cyan and green.
    static QList<QColor> defaultColors();

    explicit MeshGradientBackground(QWidget* parent = nullptr);
    MeshGradientBackground(QList<QColor> colors, double speed, QWidget* parent = nullptr);

    const QList<QColor>& colors() const { return colors_; }
    double speed() const { return speed_; }

    void setAnimationClock(std::shared_ptr<AnimationClock> clock);
    bool isAnimating() const { return timer_ != nullptr && timer_->isActive(); }
    // The time (seconds since 1 January 2001 UTC) of the picture shown.
    double frameTimestamp() const { return frameTimestamp_; }

    // The blobs of the picture at `timestamp` on a view of `size`, in drawing order: always
    // four, colours taken round-robin, or none without colours. A non-finite speed stands still.
    static QList<Blob> blobs(double timestamp, const QSizeF& size, const QList<QColor>& colors, double speed);
    // The size in pixels of the picture for a view of `size`, and the picture itself at
    // `timestamp`: reduced resolution, opaque.
    static QSize pictureSize(const QSize& size);
    static QImage renderPicture(double timestamp, const QSize& size, const QList<QColor>& colors,
                                double speed);

    QImage backdrop(const QRect& rect) const override;
    quint64 backdropGeneration() const override { return generation_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void renderFrame();
    bool moves() const;
    bool isSeen() const;
    void updateTimer();

    QList<QColor> colors_;
    double speed_;
    std::shared_ptr<AnimationClock> clock_;
    std::unique_ptr<AnimationTimer> timer_;
    QImage frame_;
    double frameTimestamp_ = 0.0;
    quint64 generation_ = 0;
};

} // namespace SharedUI
