#pragma once

#include "Vorlix/model/DeskClock.h"

#include <QGradientStops>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace vorlix {

// The content of the full-screen disco window: a radial colour wash cycling through
// the hues, a drifting soft light and three lines of help at the bottom. Its hue clock
// of its own runs while it is shown, at the speed of the visualizer's disco intensity.
class FullScreenDiscoView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double hueTickSeconds = 0.05;
    static constexpr double hueStepPerTick = 0.01;
    static constexpr double washRadiusFactor = 0.8;
    static constexpr double lightWidthFactor = 0.6;
    static constexpr double lightOpacity = 0.3;
    static constexpr double lightBlurRadius = 50;
    static constexpr double lightDrift = 50;
    static constexpr double textSpacing = 10;
    static constexpr double textBottomPadding = 50;

    explicit FullScreenDiscoView(std::shared_ptr<DeskClock> clock, QWidget* parent = nullptr);
    ~FullScreenDiscoView() override;

    double hue() const { return hue_; }
    bool isAnimating() const { return hueClock_ != nullptr; }
    QStringList helpLines() const;

    // The hue one tick later at `intensity`: a turn takes 5 s at 1.0, 50 s at 0.1.
    static double nextHue(double hue, double intensity);
    // The wash: five evenly spaced stops from the hue at full brightness out to the hue
    // + 0.8 at a fifth of it; beyond them the last colour goes on.
    static QGradientStops washStops(double hue);
    // The drifting light's circle in a view of `size`.
    static QRectF lightCircle(const QSizeF& size, double hue);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void tick();

    std::shared_ptr<DeskClock> clock_;
    std::unique_ptr<DeskTimer> hueClock_;
    double hue_ = 0.0;
};

} // namespace vorlix
