#include "Vorlix/overlays/LightBarView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/overlays/VisualizerFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vorlix {
namespace {

using test::VisualizerFixture;

constexpr int barWidth = 1100;

// The bar drawn over black, as the window's dark top would show it.
QImage picture(LightBarView& bar) {
    bar.resize(barWidth, bar.sizeHint().height());
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    bar.render(&image);
    return image;
}

// `colour` at `opacity` over black.
QColor overBlack(const QColor& colour, double opacity) {
    return QColor::fromRgbF(static_cast<float>(colour.redF() * opacity),
                            static_cast<float>(colour.greenF() * opacity),
                            static_cast<float>(colour.blueF() * opacity));
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance = 4) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << "red";
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << "green";
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << "blue";
}

// Hue of a pixel in 0...1 (-1 for grey).
double hueOf(const QColor& colour) {
    return colour.hsvHueF();
}

double barHueDistance(double a, double b) {
    const double distance = std::fmod(std::fabs(a - b), 1.0);
    return std::min(distance, 1.0 - distance);
}

// How many rows from the top of column `x` are brighter than `threshold`, down to the first
// that is not.
int litRows(const QImage& image, int x, double threshold) {
    int rows = 0;
    while (rows < image.height() && image.pixelColor(x, rows).valueF() > threshold) {
        ++rows;
    }
    return rows;
}

TEST(LightBar, OutsideDiscoItIsAStillCyanToPinkStripSixHigh) {
    VisualizerFixture visualizer;
    LightBarView bar(visualizer.manager);
    EXPECT_EQ(bar.barHeight(), 6);
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage image = picture(bar);
    image.save(test::screenshotPath(QStringLiteral("light-bar-normal.png")));
    expectNear(image.pixelColor(0, 3), overBlack(Color::named(NamedColor::cyan), 0.5));
    expectNear(image.pixelColor(barWidth - 1, 3), overBlack(Color::named(NamedColor::pink), 0.5));
    // Six rows drawn, all the way across, and nothing below them: no glow, no badge.
    for (int x : {0, barWidth / 2, barWidth - 1}) {
        EXPECT_EQ(litRows(image, x, 0.0), 6) << x;
        for (int y = 6; y < image.height(); ++y) {
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
        }
    }
}

TEST(LightBar, InDiscoModeItIsTwelveHighInTheClocksHuesWithAGlowBelow) {
    VisualizerFixture visualizer;
    LightBarView bar(visualizer.manager);
    visualizer.manager.toggleDiscoMode();
    EXPECT_EQ(bar.barHeight(), 12);
    EXPECT_EQ(bar.sizeHint().height(), 12 + LightBarView::overhang);

    // Turned on, the bar shows the colour the clock last gave, the middle 0.3 further.
    const double before = visualizer.manager.currentHue;
    QGradientStops stops = LightBarView::discoStops(visualizer.manager.lightBarColor, before);
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[0].second, visualizer.manager.lightBarColor.get());
    EXPECT_EQ(stops[2].second, visualizer.manager.lightBarColor.get());
    EXPECT_NEAR(stops[1].second.hsvHueF(), std::fmod(before + 0.3, 1.0), 0.003);

    // 1.6 s at intensity 0.5: 32 ticks of 0.005.
    visualizer.clock->advance(1.6);
    const double hue = visualizer.manager.currentHue;
    EXPECT_GT(barHueDistance(hue, before), 0.1);
    stops = LightBarView::discoStops(visualizer.manager.lightBarColor, hue);
    EXPECT_NEAR(stops[0].second.hsvHueF(), hue, 0.003);
    EXPECT_LT(barHueDistance(stops[1].second.hsvHueF(), hue + 0.3), 0.003);

    const QImage image = picture(bar);
    image.save(test::screenshotPath(QStringLiteral("light-bar-disco.png")));
    // Twelve rows in the clock's colours at both ends; below them only the fainter glow.
    EXPECT_EQ(litRows(image, 1, 0.6), 12);
    EXPECT_EQ(litRows(image, barWidth - 2, 0.6), 12);
    // The left end: the clock's colour, with its own glow over it.
    EXPECT_LT(barHueDistance(hueOf(image.pixelColor(1, 6)), hue), 0.01);
    EXPECT_GT(image.pixelColor(1, 6).valueF(), 0.9);
    // A quarter of the way in: between the end colour and the middle one.
    const double quarterHue = hueOf(image.pixelColor(barWidth / 4, 6));
    EXPECT_GT(barHueDistance(quarterHue, hue), 0.02);
    EXPECT_GT(barHueDistance(quarterHue, hue + 0.3), 0.02);
    EXPECT_LT(barHueDistance(quarterHue, hue) + barHueDistance(quarterHue, hue + 0.3), 0.31);
    // The glow hangs below the bar in the clock's colour and fades further down.
    const QColor below = image.pixelColor(40, LightBarView::discoHeight + 2);
    EXPECT_LT(barHueDistance(hueOf(below), hue), 0.02);
    EXPECT_GT(below.valueF(), 0.1);
    EXPECT_LT(image.pixelColor(40, LightBarView::discoHeight + 10).valueF(), below.valueF());
    EXPECT_GT(LightBarView::glowAt(6, 12), LightBarView::glowAt(14, 12));

    // The badge sits centred on the bar with white text on it.
    const QRectF badge = bar.badgeRect(barWidth);
    EXPECT_NEAR(badge.center().x(), barWidth / 2.0, 0.5);
    EXPECT_NEAR(badge.center().y(), LightBarView::discoHeight / 2.0, 0.5);
    // It holds its three texts side by side, 12 apart, the percentage padded by 6 at each side
    // and 2 above and below.
    const QStringList texts = LightBarView::badgeTexts(visualizer.manager.discoIntensity);
    const QFontMetricsF ball(Fonts::system(16));
    const QFontMetricsF title(Fonts::system(12, QFont::Bold));
    const QFontMetricsF percent(Fonts::system(10));
    EXPECT_NEAR(badge.width(),
                ball.horizontalAdvance(texts[0]) + 12 + title.horizontalAdvance(texts[1]) + 12 +
                    percent.horizontalAdvance(texts[2]) + 2 * 6,
                0.01);
    EXPECT_NEAR(badge.height(), std::max({ball.height(), title.height(), percent.height() + 2 * 2}), 0.01);
    // White text pixels in the columns from `left` to `right`.
    const auto white = [&image](double left, double right) {
        int count = 0;
        for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.saturationF() < 0.15 && pixel.valueF() > 0.9 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(white(badge.left(), badge.right()), 40) << "the badge's white text is missing";
    EXPECT_EQ(white(0, badge.left()) + white(badge.right(), barWidth), 0) << "text outside the badge";
    // The percentage is drawn last, inside its padding at the badge's right end.
    EXPECT_GT(white(badge.right() - 6 - percent.horizontalAdvance(texts[2]), badge.right() - 6), 10);
}

TEST(LightBar, TheBadgeTruncatesTheIntensityToWholePercent) {
    VisualizerFixture visualizer;
    KeyboardVisualizerManager& manager = visualizer.manager;
    EXPECT_EQ(
        LightBarView::badgeTexts(manager.discoIntensity),
        QStringList({QString::fromUcs4(U"\U0001FAA9"), QStringLiteral("DISCO MODE"), QStringLiteral("50%")}));
    QStringList up;
    for (int i = 0; i < 6; ++i) {
        manager.increaseIntensity();
        up << LightBarView::intensityText(manager.discoIntensity);
    }
    EXPECT_EQ(up, QStringList({"60%", "70%", "80%", "89%", "99%", "100%"}));
    manager.discoIntensity = KeyboardVisualizerManager::initialIntensity;
    QStringList down;
    for (int i = 0; i < 5; ++i) {
        manager.decreaseIntensity();
        down << LightBarView::intensityText(manager.discoIntensity);
    }
    EXPECT_EQ(down, QStringList({"40%", "30%", "20%", "10%", "10%"}));
}

TEST(LightBar, RepaintsWithTheHueClockOnlyInDiscoMode) {
    VisualizerFixture visualizer;
    LightBarView bar(visualizer.manager);
    bar.resize(barWidth, bar.sizeHint().height());
    test::PaintCounter paints(bar);
    bar.show();
    ASSERT_TRUE(test::waitUntil([&] { return paints.count > 0; }));

    // The visualizer's clock ticks, but outside disco mode there is nothing to show.
    paints.count = 0;
    visualizer.clock->advance(2.0);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);

    visualizer.manager.toggleDiscoMode();
    QApplication::processEvents();
    paints.count = 0;
    for (int tick = 0; tick < 5; ++tick) {
        visualizer.clock->advance(0.05);
        QApplication::processEvents();
    }
    EXPECT_EQ(paints.count, 5);
}

} // namespace
} // namespace vorlix
