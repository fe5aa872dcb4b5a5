/*
 * Paints the full-screen disco window and moves its hue. A timer made from the view's clock exists
 * only between showEvent and hideEvent, so the hue moves only while the window is shown. Each tick
 * steps hue_ by the visualizer's current intensity and asks for a repaint. paintEvent draws in
 * order: the radial wash from washStops, the blurred light from lightCircle, then the three help
 * lines stacked from the bottom up, each a cached shadow under white text. The static helpers
 * depend only on their arguments.
 */
#include "Vorlix/overlays/FullScreenDiscoView.h"

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlowSprites.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace vorlix {

namespace {

struct HelpLine {
    QString text;
    int pixelSize;
    bool bold;
    double opacity;
    double shadowRadius; // 0: none
};

} // namespace

FullScreenDiscoView::FullScreenDiscoView(std::shared_ptr<DeskClock> clock, QWidget* parent)
    : QWidget(parent), clock_(std::move(clock)) {}

FullScreenDiscoView::~FullScreenDiscoView() = default;

QStringList FullScreenDiscoView::helpLines() const {
    const QString mirrorBall = QString::fromUcs4(U"\U0001FAA9");
    return {mirrorBall + tr(" FULL SCREEN DISCO MODE ") + mirrorBall,
            tr("Press 'D' to toggle disco | 'F' for full screen | \u2191/\u2193 for intensity"),
            tr("Press 'ESC' to exit full screen")};
}

// Only one full turn is taken off, and only above 1.0, so exactly 1.0 is kept. Example: 0.995 at
// intensity 1.0 gives 1.005, then 0.005.
double FullScreenDiscoView::nextHue(double hue, double intensity) {
    double next = hue + intensity * hueStepPerTick;
    // Unlike the visualizer's clock, the part beyond a full turn carries over.
    if (next > 1.0) {
        next -= 1.0;
    }
    return next;
}

QGradientStops FullScreenDiscoView::washStops(double hue) {
    QGradientStops stops;
    // Stops sit at 0, 0.25, 0.5, 0.75 and 1.0. The hue moves 0.2 per stop and the second argument
    // falls from 1.0 to 0.2.
    for (int i = 0; i < 5; ++i) {
        stops.push_back({i / 4.0, KeyboardVisualizerManager::discoColor(hue + 0.2 * i, 1.0 - 0.2 * i)});
    }
    return stops;
}

QRectF FullScreenDiscoView::lightCircle(const QSizeF& size, double hue) {
    // Example at 1920×1080: min(1152, 1080) gives a diameter of 1080. The centre swings up to
    // lightDrift points on each axis, and ten radians of sine per hue turn make the light circle
    // about 1.6 times per turn.
    const double diameter = std::min(lightWidthFactor * size.width(), size.height());
    const QPointF centre(size.width() / 2.0 + std::sin(10.0 * hue) * lightDrift,
                         size.height() / 2.0 + std::cos(10.0 * hue) * lightDrift);
    return QRectF(centre.x() - diameter / 2.0, centre.y() - diameter / 2.0, diameter, diameter);
}

void FullScreenDiscoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A new timer is made at each showing; isAnimating reports it until hideEvent drops it.
    hueClock_ = clock_->makeTimer();
    hueClock_->start(intervalOfSeconds(hueTickSeconds), true, [this] { tick(); });
}

void FullScreenDiscoView::hideEvent(QHideEvent* event) {
    // Dropping the timer stops the ticks, so a hidden window costs no repaints.
    hueClock_.reset();
    QWidget::hideEvent(event);
}

void FullScreenDiscoView::tick() {
    // The intensity is read at every tick, so a change shows from the next one.
    hue_ = nextHue(hue_, KeyboardVisualizerManager::shared().discoIntensity);
    update();
}

void FullScreenDiscoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF area = size();

    QRadialGradient wash(QPointF(area.width() / 2.0, area.height() / 2.0),
                         washRadiusFactor * std::max(area.width(), area.height()));
    wash.setStops(washStops(hue_));
    painter.fillRect(rect(), wash);

    // A circle blurred by the light's radius: the colour holds to the edge less the blur
    // and fades out by the edge plus the blur.
    const QRectF circle = lightCircle(area, hue_);
    const double radius = circle.width() / 2.0;
    const double outer = radius + lightBlurRadius;
    if (outer > 0) {
        // The light takes the hue half a turn away from the wash's centre, at lightOpacity.
        const QColor colour = KeyboardVisualizerManager::discoColor(hue_ + 0.5, 1.0, lightOpacity);
        QColor faded = colour;
        faded.setAlpha(0);
        QRadialGradient light(circle.center(), outer);
        light.setColorAt(0.0, colour);
        // Example: radius 540 and blur 50 give outer 590, with the solid colour up to 490/590 ≈
        // 0.83. A radius under the blur clamps this stop to the centre.
        light.setColorAt(std::max(0.0, radius - lightBlurRadius) / outer, colour);
        light.setColorAt(1.0, faded);
        // The filled rectangle is the circle grown by the blur on each side, so it holds the whole
        // fade out to the outer radius.
        painter.fillRect(
            circle.adjusted(-lightBlurRadius, -lightBlurRadius, lightBlurRadius, lightBlurRadius), light);
    }

    const QStringList texts = helpLines();
    // Title, shortcuts and exit hint, in shrinking size and opacity; only the last line has no
    // shadow.
    const std::array<HelpLine, 3> lines{{
        {texts[0], 32, true, 1.0, 4},
        {texts[1], 16, false, 0.8, 2},
        {texts[2], 14, false, 0.6, 0},
    }};
    double bottom = area.height() - textBottomPadding;
    // Walking the lines in reverse lays the exit hint lowest, textBottomPadding above the bottom.
    // Each line then moves the baseline box up by its own height plus textSpacing.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QFont font = Fonts::system(line->pixelSize, line->bold ? QFont::Bold : QFont::Normal);
        const double height = QFontMetricsF(font).height();
        const QRectF box(0, bottom - height, area.width(), height);
        const auto paintText = [&font, &box, &line](QPainter& target) {
            target.setFont(font);
            target.setPen(Qt::black);
            // The mask is drawn at the mask image's own origin; drawMask places it at the box's
            // top-left.
            target.drawText(QRectF(QPointF(0, 0), box.size()), Qt::AlignHCenter | Qt::AlignTop, line->text);
        };
        // The texts stay while the colours move: their shadows are blurred once.
        GlowSprites::shared().drawMask(painter, QStringLiteral("disco-help|") + line->text, box.size(),
                                       box.topLeft(), paintText, Qt::black, line->shadowRadius);
        // The white text goes over the shadow just drawn, at the line's opacity.
        painter.setFont(font);
        painter.setPen(Color::withOpacity(Qt::white, line->opacity));
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, line->text);
        bottom -= height + textSpacing;
    }
}

} // namespace vorlix
