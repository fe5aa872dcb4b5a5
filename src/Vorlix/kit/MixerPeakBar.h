#pragma once

#include "Vorlix/kit/KeptPicture.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

namespace vorlix {

// The small vertical level meter: a dark 14 × 72 slot filling from the bottom with a
// gradient of its tint (45 % → full → red at min(1, level × 1.2)). The fill is
// max(3, 72 × min(1, level × 1.05)) high and follows a new level with a 0.06 s ease-out.
class MixerPeakBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int barWidth = 14;
    static constexpr int barHeight = 72;
    static constexpr qreal cornerRadius = 3.0;
    static constexpr int followMilliseconds = 60;

    MixerPeakBar(double level, const QColor& tint, QWidget* parent = nullptr);

    void setLevel(double level);
    double level() const { return level_; }
    void setTint(const QColor& tint);
    const QColor& tint() const { return tint_; }

    // The fill's height for a level; levels at or below zero (and NaN, which a meter that
    // fails shows as silence) give the 3-pixel stub, levels from 1 / 1.05 fill the slot.
    static double fillHeight(double level);
    // Opacity of the red at the top of the fill.
    static double redOpacity(double level);
    // The level drawn now (moving toward level() while the ease-out runs).
    double shownLevel() const { return shown_; }

    QSize sizeHint() const override { return {barWidth, barHeight}; }

    // The bar at `level` in `tint`, every part drawn straight: what a paint shows.
    static void drawBar(QPainter& painter, double level, const QColor& tint);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double level_;
    double shown_;
    QColor tint_;
    QVariantAnimation follow_;
    // The rim never changes; stroked anew at every paint of a meter that moves many times a
    // second, its rows outnumber what the raster engine fills alone and each stroke wakes
    // its helper threads.
    KeptPicture rim_;
};

} // namespace vorlix
