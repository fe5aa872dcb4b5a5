#pragma once

#include <QColor>
#include <QGradientStops>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace vorlix {

class KeyboardVisualizerManager;

// The thin strip across the top of the window: a still cyan-to-pink gradient, or in disco
// mode a taller strip in the hue clock's colours with a glow and a "DISCO MODE" badge that
// shows the intensity. It keeps no clock of its own: it repaints when the visualizer
// publishes, which in disco mode is once per hue tick and otherwise only when the mode
// or the intensity changes. Takes no clicks.
class LightBarView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int normalHeight = 6;
    static constexpr int discoHeight = 12;
    // The glow and the badge reach below the bar; the widget covers that much more.
    static constexpr int overhang = 16;
    static constexpr double glowOpacity = 0.5;
    static constexpr double glowRadius = 8;
    static constexpr double middleHueShift = 0.3;
    static constexpr double badgeSpacing = 12;

    explicit LightBarView(KeyboardVisualizerManager& manager, QWidget* parent = nullptr);

    // The bar's own height (what the window frames it to): 12 in disco mode, else 6.
    int barHeight() const;
    // The bar and what hangs below it.
    QSize sizeHint() const override;

    // Left-to-right stops outside disco mode: cyan, then pink, each at half opacity.
    static QGradientStops normalStops();
    // Left-to-right stops in disco mode: the light-bar colour, the colour of the hue
    // `currentHue` + 0.3, the light-bar colour again.
    static QGradientStops discoStops(const QColor& lightBarColor, double currentHue);
    // The badge's percentage: the whole part of intensity × 100, then "%".
    static QString intensityText(double intensity);
    // The three texts of the badge, left to right.
    static QStringList badgeTexts(double intensity);
    // The glow's opacity at `y` (pixels from the bar's top) for a bar `height` high: the
    // bar's band blurred by the glow's radius, times its opacity.
    static double glowAt(double y, double height);
    // Where the badge sits in a bar of `width` in disco mode, centred on the bar.
    QRectF badgeRect(double width) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void discoChanged();
    void hueChanged();

    KeyboardVisualizerManager& manager_;
};

} // namespace vorlix
