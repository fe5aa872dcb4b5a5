/*
 * Paints the strip from the visualizer's state at each repaint. Outside disco mode it is one
 * horizontal gradient over the bar's height. In disco mode it draws that gradient with discoStops,
 * then a vertical glow from glowAt that reaches into the overhang, then the three badge cells
 * centred on the bar. badgeRect and paintEvent both build badgeLayout from the same texts, so the
 * painted badge matches the rectangle badgeRect reports.
 */
#include "Vorlix/overlays/LightBarView.h"

#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/overlays/NormalCdf.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlix {

namespace {

// Padding around the percentage text, the only cell drawn on a rounded pill.
constexpr double badgePaddingX = 6;
constexpr double badgePaddingY = 2;
constexpr double badgeCornerRadius = 4;
constexpr double percentBackgroundOpacity = 0.2;

// The badge's three texts in their fonts, and the width each takes (the percentage with
// its padding).
struct BadgeLayout {
    std::array<QFont, 3> fonts;
    std::array<double, 3> widths{};
    double height = 0;
    double width = 0;
};

// `texts` must hold at least three entries, one per font. The badge is as tall as its tallest
// cell, with the percentage counting its vertical padding.
BadgeLayout badgeLayout(const QStringList& texts) {
    BadgeLayout layout;
    layout.fonts = {Fonts::system(16), Fonts::system(12, QFont::Bold), Fonts::system(10)};
    for (std::size_t i = 0; i < layout.fonts.size(); ++i) {
        const QFontMetricsF metrics(layout.fonts[i]);
        double width = metrics.horizontalAdvance(texts[static_cast<int>(i)]);
        double height = metrics.height();
        // Index 2 is the percentage, which sits on its pill.
        if (i == 2) {
            width += 2 * badgePaddingX;
            height += 2 * badgePaddingY;
        }
        layout.widths[i] = width;
        layout.height = std::max(layout.height, height);
        layout.width += width;
    }
    // Three cells have two gaps between them, matching the x advance in paintEvent.
    layout.width += 2 * LightBarView::badgeSpacing;
    return layout;
}

} // namespace

LightBarView::LightBarView(KeyboardVisualizerManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    // Clicks pass through to the widgets beneath the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&manager_, &KeyboardVisualizerManager::discoChanged, this, &LightBarView::discoChanged);
    connect(&manager_, &KeyboardVisualizerManager::hueChanged, this, &LightBarView::hueChanged);
}

int LightBarView::barHeight() const {
    // The mode decides the bar's height, so sizeHint, paintEvent and badgeRect change together
    // when it flips.
    return manager_.isDiscoMode ? discoHeight : normalHeight;
}

QSize LightBarView::sizeHint() const {
    // A width of 0 leaves the width to the layout. The height is 12 + 16 = 28 in disco mode, else
    // 6 + 16 = 22.
    return {0, barHeight() + overhang};
}

QGradientStops LightBarView::normalStops() {
    return {{0.0, Color::named(NamedColor::cyan, 0.5)}, {1.0, Color::named(NamedColor::pink, 0.5)}};
}

QGradientStops LightBarView::discoStops(const QColor& lightBarColor, double currentHue) {
    // The middle hue is not wrapped by the view; the colour conversion takes it modulo 1.
    return {{0.0, lightBarColor},
            {0.5, KeyboardVisualizerManager::discoColor(currentHue + middleHueShift)},
            {1.0, lightBarColor}};
}

QString LightBarView::intensityText(double intensity) {
    return NumberFormat::wholePercent(intensity);
}

QStringList LightBarView::badgeTexts(double intensity) {
    return {QString::fromUcs4(U"\U0001FAA9"), tr("DISCO MODE"), intensityText(intensity)};
}

double LightBarView::glowAt(double y, double height) {
    // With radius 8, sigma is 4. For a 12-pixel bar at y = 6 this gives 0.5 × (Φ(1.5) − Φ(−1.5)) ≈
    // 0.43, and at y = 0 it gives about 0.25.
    const double sigma = glowRadius / 2.0;
    return glowOpacity * (normalCdf(y / sigma) - normalCdf((y - height) / sigma));
}

QRectF LightBarView::badgeRect(double width) const {
    const BadgeLayout layout = badgeLayout(badgeTexts(manager_.discoIntensity));
    const double centreY = barHeight() / 2.0;
    // The badge is centred vertically on the bar's middle, not on the widget's, so it can spill
    // into the overhang.
    return {(width - layout.width) / 2.0, centreY - layout.height / 2.0, layout.width, layout.height};
}

void LightBarView::discoChanged() {
    // sizeHint depends on the mode, so the layout must be asked to size the widget again.
    updateGeometry();
    update();
}

void LightBarView::hueChanged() {
    // Outside disco mode the bar does not show the hue.
    if (manager_.isDiscoMode) {
        update();
    }
}

void LightBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double width = this->width();
    const double height = barHeight();
    if (!manager_.isDiscoMode) {
        QLinearGradient gradient(0, 0, width, 0);
        gradient.setStops(normalStops());
        painter.fillRect(QRectF(0, 0, width, height), gradient);
        return;
    }

    const QColor barColour = manager_.lightBarColor;
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setStops(discoStops(barColour, manager_.currentHue));
    painter.fillRect(QRectF(0, 0, width, height), gradient);

    // The glow is the bar's band blurred: even along the bar, so one vertical gradient
    // draws it without a blurred image per colour.
    const double reach = height + glowRadius * 1.5;
    QLinearGradient glow(0, 0, 0, reach);
    constexpr int steps = 12;
    for (int step = 0; step <= steps; ++step) {
        // There are 13 samples, one every 2 pixels for a reach of 24, and the gradient
        // interpolates between them.
        const double y = reach * step / steps;
        glow.setColorAt(static_cast<double>(step) / steps, Color::withOpacity(barColour, glowAt(y, height)));
    }
    painter.fillRect(QRectF(0, 0, width, reach), glow);

    const QStringList texts = badgeTexts(manager_.discoIntensity);
    const BadgeLayout layout = badgeLayout(texts);
    const QRectF badge = badgeRect(width);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = badge.left();
    for (std::size_t i = 0; i < layout.fonts.size(); ++i) {
        const QRectF cell(x, badge.top(), layout.widths[i], badge.height());
        if (i == 2) {
            const QFontMetricsF metrics(layout.fonts[i]);
            // The pill is the text's own height plus padding, centred on the badge, so it stays
            // this size even when the badge is taller.
            const QRectF pill(cell.left(), badge.center().y() - metrics.height() / 2.0 - badgePaddingY,
                              cell.width(), metrics.height() + 2 * badgePaddingY);
            QPainterPath path;
            path.addRoundedRect(pill, badgeCornerRadius, badgeCornerRadius);
            painter.fillPath(path, Color::withOpacity(Qt::white, percentBackgroundOpacity));
        }
        painter.setFont(layout.fonts[i]);
        // The mirror ball keeps its own colours; the texts are white.
        painter.setPen(Qt::white);
        painter.drawText(cell, Qt::AlignCenter, texts[static_cast<int>(i)]);
        // This advance must add the same gap that badgeLayout counted, or the cells would drift
        // off the centred rectangle.
        x += layout.widths[i] + badgeSpacing;
    }
}

} // namespace vorlix
