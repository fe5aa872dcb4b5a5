#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/MixerPeakBar.h"

#include "Vorlix/support/ManualAnimationDriver.h"
#include "Vorlix/support/PictureCompare.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlix {
namespace {

TEST(MixerPeakBar, FillHeightAndRedFollowTheLevel) {
    const struct {
        double level;
        double height;
        double red;
    } cases[] = {
        {0.0, 3.0, 0.0},
        {-0.5, 3.0, 0.0},
        {0.02, 3.0, 0.024},
        {0.5, 37.8, 0.6},
        {1.0 / 1.05, 72.0, 1.0},
        {0.8, 60.48, 0.96},
        {1.0, 72.0, 1.0},
        {2.0, 72.0, 1.0},
        // A meter that fails must not look like a clipping one.
        {std::numeric_limits<double>::quiet_NaN(), 3.0, 0.0},
        {std::numeric_limits<double>::infinity(), 72.0, 1.0},
    };
    for (const auto& testCase : cases) {
        EXPECT_NEAR(MixerPeakBar::fillHeight(testCase.level), testCase.height, 1e-9) << testCase.level;
        EXPECT_NEAR(MixerPeakBar::redOpacity(testCase.level), testCase.red, 1e-9) << testCase.level;
    }
}

// The rendered bar on black: the tint's fill from the bottom, the dark slot above it.
TEST(MixerPeakBar, DrawsTheFillFromTheBottomAfterItsEaseOut) {
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    backdrop.setPalette(QPalette(Qt::black));
    backdrop.resize(MixerPeakBar::barWidth, MixerPeakBar::barHeight);
    auto* bar = new MixerPeakBar(0.0, Color::named(NamedColor::yellow), &backdrop);
    backdrop.show();
    test::ManualAnimationDriver animations(test::ManualAnimationDriver::KeepRunning{});
    bar->setLevel(0.5);
    EXPECT_LT(bar->shownLevel(), 0.5);
    // The ease-out takes 0.06 s, no less and no more.
    animations.advanceBy(59);
    EXPECT_GT(bar->shownLevel(), 0.0);
    EXPECT_LT(bar->shownLevel(), 0.5);
    animations.advanceBy(1);
    ASSERT_EQ(bar->shownLevel(), 0.5);
    const QImage image = backdrop.grab().toImage();
    const QColor nearBottom = image.pixelColor(7, 68);
    const QColor aboveFill = image.pixelColor(7, 20);
    // Yellow at 45 % over black near the bottom: red and green up, blue nearly none.
    EXPECT_GT(nearBottom.red(), 80);
    EXPECT_GT(nearBottom.green(), 70);
    EXPECT_LT(nearBottom.blue(), 30);
    EXPECT_LT(aboveFill.red() + aboveFill.green() + aboveFill.blue(), 60);
    image.save(test::screenshotPath(QStringLiteral("mixer-peak-bar.png")));
}

// One bar painted again and again as a meter is, over black: every paint must look as the
// bar drawn straight does, whatever it kept from the paint before.
TEST(MixerPeakBar, EveryPaintLooksAsTheBarDrawnStraight) {
    const struct {
        double level;
        NamedColor tint;
    } cases[] = {
        {0.0, NamedColor::yellow}, {0.5, NamedColor::yellow}, {1.0, NamedColor::cyan},
        {0.3, NamedColor::pink},   {0.97, NamedColor::green}, {0.0, NamedColor::green},
    };
    MixerPeakBar bar(0.0, Color::named(NamedColor::yellow));
    const qreal ratio = bar.devicePixelRatioF();
    const auto blackPicture = [&] {
        QImage picture((QSizeF(bar.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::black);
        return picture;
    };
    for (const auto& testCase : cases) {
        bar.setTint(Color::named(testCase.tint));
        bar.setLevel(testCase.level);
        ASSERT_TRUE(
            test::waitUntil([&] { return std::abs(bar.shownLevel() - testCase.level) < 1e-9; }, 20000));
        QImage painted = blackPicture();
        bar.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage straight = blackPicture();
        {
            QPainter painter(&straight);
            MixerPeakBar::drawBar(painter, bar.shownLevel(), Color::named(testCase.tint));
        }
        EXPECT_LE(test::largestDifference(painted, straight), 2) << testCase.level;
    }
}

TEST(MixerPeakBar, AlwaysFourteenBySeventyTwo) {
    MixerPeakBar bar(0.3, Color::named(NamedColor::pink));
    EXPECT_EQ(bar.sizeHint(), QSize(14, 72));
    EXPECT_EQ(bar.minimumSize(), QSize(14, 72));
    EXPECT_EQ(bar.maximumSize(), QSize(14, 72));
}

} // namespace
} // namespace vorlix
