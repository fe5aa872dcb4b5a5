/*
 * Tests for MeshGradientBackground on three levels. The static blobs() computes four blobs'
 * centres, ellipses and gradient ends from a timestamp, a view size, colours and a speed.
 * renderPicture draws them over black at a reduced pictureSize. The widget redraws from an
 * injected ManualAnimationClock only while it is in sight, and it exposes a backdropGeneration
 * counter, a frameTimestamp and backdrop(rect) for layers painted above it. Because the clock is
 * advanced by hand, frame counts and timestamps come out the same on every run.
 */
#include "SharedUI/MeshGradientBackground.h"

#include "SharedUI/support/ManualAnimationClock.h"
#include "SharedUI/support/Pictures.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace SharedUI {
namespace {

using test::ManualAnimationClock;
using Blob = MeshGradientBackground::Blob;

const QSizeF viewSize(480, 680);
const QColor purple(168, 85, 247);
const QColor blue(59, 130, 246);
const QColor cyan(34, 211, 238);
const QColor green(34, 197, 94);
const QColor red(239, 68, 68);

// The tolerance of 1e-6 absorbs the rounding in the sine and cosine terms of the paths.
void expectNear(const QPointF& actual, const QPointF& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
}

TEST(MeshGradientBackground, BlobsStandStillAtTheirStartWithoutSpeed) {
    const QList<Blob> blobs =
        MeshGradientBackground::blobs(812'345'678.9, viewSize, MeshGradientBackground::defaultColors(), 0.0);
    ASSERT_EQ(blobs.size(), 4);
    const double w = viewSize.width();
    const double h = viewSize.height();
    // Blob 0 starts right of the middle, blob 1 below it, blob 2 left of it and blob 3 above it,
    // each 0.3 of the view from the middle.
    const QPointF centres[] = {
        {0.8 * w, 0.5 * h}, {0.5 * w, 0.8 * h}, {0.2 * w, 0.5 * h}, {0.5 * w, 0.2 * h}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Blob& blob = blobs.at(i);
        expectNear(blob.centre, centres[i], "centre");
        // The ellipse is 0.8 of the view, centred on the blob; its paint runs from the
        // centre towards the bottom-right by 0.4 of the view.
        EXPECT_NEAR(blob.ellipse.width(), 0.8 * w, 1e-9);
        EXPECT_NEAR(blob.ellipse.height(), 0.8 * h, 1e-9);
        expectNear(blob.ellipse.center(), centres[i], "ellipse");
        expectNear(blob.gradientStart, centres[i], "gradient start");
        expectNear(blob.gradientEnd, centres[i] + QPointF(0.4 * w, 0.4 * h), "gradient end");
    }
}

TEST(MeshGradientBackground, BlobsFollowTheirPathsAtFixedTimes) {
    // At speed 0.5 a timestamp of 2π is a phase of π: the horizontal motion is half-way round.
    const double w = viewSize.width();
    // The expected values imply the shape of the paths. Horizontal terms use the phase timestamp ×
    // speed, while vertical terms run at 0.7 of it. Blob 0's x is 0.5 + 0.3 cos(π) = 0.2 of the
    // width, and its y is 0.5 + 0.3 sin(0.7π).
    const double h = viewSize.height();
    const double s07 = std::sin(0.7 * std::numbers::pi);
    const double c07 = std::cos(0.7 * std::numbers::pi);
    const struct {
        double timestamp;
        double speed;
        QPointF centres[4];
    } cases[] = {
        {2 * std::numbers::pi,
         0.5,
         {{0.2 * w, (0.5 + 0.3 * s07) * h},
          {0.5 * w, (0.5 + 0.3 * c07) * h},
          {0.8 * w, (0.5 - 0.3 * s07) * h},
          {0.5 * w, (0.5 - 0.3 * c07) * h}}},
        // A negative speed runs the same paths backwards.
        {-2 * std::numbers::pi,
         -0.5,
         {{0.2 * w, (0.5 + 0.3 * s07) * h},
          {0.5 * w, (0.5 + 0.3 * c07) * h},
          {0.8 * w, (0.5 - 0.3 * s07) * h},
          {0.5 * w, (0.5 - 0.3 * c07) * h}}},
        {2 * std::numbers::pi,
         -0.5,
         {{0.2 * w, (0.5 - 0.3 * s07) * h},
          {0.5 * w, (0.5 + 0.3 * c07) * h},
          {0.8 * w, (0.5 + 0.3 * s07) * h},
          {0.5 * w, (0.5 - 0.3 * c07) * h}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << "timestamp " << testCase.timestamp << " speed " << testCase.speed);
        const QList<Blob> blobs = MeshGradientBackground::blobs(
            testCase.timestamp, viewSize, MeshGradientBackground::defaultColors(), testCase.speed);
        ASSERT_EQ(blobs.size(), 4);
        for (int i = 0; i < 4; ++i) {
            expectNear(blobs.at(i).centre, testCase.centres[i], "centre");
        }
    }
    // Backwards: the picture at -t with a negative speed is the picture at t.
    const auto forwards = MeshGradientBackground::blobs(123.4, viewSize, {red}, 0.5);
    const auto backwards = MeshGradientBackground::blobs(123.4, viewSize, {red}, -0.5);
    const auto mirrored = MeshGradientBackground::blobs(-123.4, viewSize, {red}, -0.5);
    for (int i = 0; i < 4; ++i) {
        expectNear(mirrored.at(i).centre, forwards.at(i).centre, "mirrored");
    }
    EXPECT_NE(backwards.at(0).centre, forwards.at(0).centre);
}

TEST(MeshGradientBackground, ColoursAreTakenRoundRobinForAlwaysFourBlobs) {
    const struct {
        QList<QColor> colours;
        QList<QColor> blobColours;
    } cases[] = {
        {{}, {}},
        {{red}, {red, red, red, red}},
        {{red, blue}, {red, blue, red, blue}},
        {{purple, blue, cyan, green, red}, {purple, blue, cyan, green}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.colours.size());
        QList<QColor> taken;
        for (const Blob& blob : MeshGradientBackground::blobs(42.0, viewSize, testCase.colours, 0.5)) {
            taken.append(blob.colour);
        }
        EXPECT_EQ(taken, testCase.blobColours);
    }
}

TEST(MeshGradientBackground, DefaultsArePurpleBlueCyanGreenAtHalfSpeed) {
    const MeshGradientBackground background;
    // The defaults are compared exactly against the four constants above.
    EXPECT_EQ(background.colors(), (QList<QColor>{purple, blue, cyan, green}));
    EXPECT_EQ(background.speed(), 0.5);
}

TEST(MeshGradientBackground, ANonFiniteSpeedStandsStillInsteadOfDrawingNothing) {
    for (const double speed :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // The phase is 10 × speed. With NaN or infinity, the sines and cosines would be NaN, so
        // blob 0 must land where it does at speed 0.
        const QList<Blob> blobs = MeshGradientBackground::blobs(10.0, viewSize, {red}, speed);
        ASSERT_EQ(blobs.size(), 4);
        expectNear(blobs.at(0).centre, QPointF(0.8 * viewSize.width(), 0.5 * viewSize.height()), "centre");
    }
}

TEST(MeshGradientBackground, ThePictureIsSoftColourOverBlack) {
    const QSize size(480, 680);
    // One red blob set, standing still: blob 0 sits right of the middle, blob 2 left of it.
    const QImage picture = MeshGradientBackground::renderPicture(0.0, size, {red}, 0.0);
    // The picture has the reduced pictureSize and not the requested size; the saved copy is scaled
    // back up only for viewing.
    EXPECT_EQ(picture.size(), MeshGradientBackground::pictureSize(size));
    EXPECT_LT(picture.width(), size.width() / 4) << "drawn at reduced resolution";
    test::savePicture(picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "gradient-red");

    // Points are sampled as fractions of the picture's size, so the checks do not depend on the
    // reduction factor.
    auto at = [&](double x, double y) {
        return picture.pixelColor(static_cast<int>(x * picture.width()),
                                  static_cast<int>(y * picture.height()));
    };
    const QColor middle = at(0.5, 0.5);
    EXPECT_GT(middle.red(), 60);
    EXPECT_GT(middle.red(), middle.green() + 30) << "the blobs' colour shows";
    EXPECT_EQ(middle.alpha(), 255) << "over an opaque black base";
    // Each blob's paint fades towards its bottom-right rim, and the blur fades the edges
    // into the black beneath.
    EXPECT_GT(test::lightness(at(0.45, 0.45)), test::lightness(at(0.92, 0.92)));
    EXPECT_LT(test::lightness(at(0.0, 0.0)), test::lightness(middle));
}

TEST(MeshGradientBackground, WithoutColoursOnlyTheBaseColourIsDrawn) {
    const QImage picture = MeshGradientBackground::renderPicture(3.0, QSize(480, 680), {}, 0.5);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // With no colours there are no blobs, so every pixel must be exactly opaque black.
            ASSERT_EQ(picture.pixel(x, y), QColor(Qt::black).rgb()) << x << "," << y;
        }
    }
    // The view itself: shown, it draws black and starts no clock.
    auto clock = std::make_shared<ManualAnimationClock>();
    MeshGradientBackground view({}, 0.5);
    view.setAnimationClock(clock);
    view.resize(120, 160);
    view.show();
    // The view is shown but has nothing to animate, so it never starts the clock.
    EXPECT_FALSE(view.isAnimating());
    const QImage shown = test::renderWidget(view);
    EXPECT_EQ(shown.pixelColor(60, 80), QColor(Qt::black));
}

TEST(MeshGradientBackground, RedrawsAtMostSixtyTimesASecondAndOnlyWhileShown) {
    auto clock = std::make_shared<ManualAnimationClock>();
    // A fixed reference date makes the expected frame timestamps exact sums of the advances.
    clock->setReferenceDate(800'000'000.0);
    MeshGradientBackground view;
    view.setAnimationClock(clock);
    view.resize(480, 680);
    EXPECT_FALSE(view.isAnimating()) << "not before it is shown";

    view.show();
    ASSERT_TRUE(view.isAnimating());
    const quint64 shownGeneration = view.backdropGeneration();
    // The first frame is kept so that it can be compared after a second of motion.
    const QImage first = view.backdrop(view.rect());
    clock->advance(1.0);
    const quint64 frames = view.backdropGeneration() - shownGeneration;
    // One second of clock time must produce between 50 and 60 new frames, which caps the redraw
    // rate at 60 per second.
    EXPECT_GE(frames, 50u);
    EXPECT_LE(frames, 60u);
    EXPECT_NEAR(view.frameTimestamp(), 800'000'001.0, 1.0 / 60.0);
    EXPECT_NE(view.backdrop(view.rect()), first) << "the blobs moved";

    view.hide();
    EXPECT_FALSE(view.isAnimating());
    const quint64 hiddenGeneration = view.backdropGeneration();
    clock->advance(2.0);
    // Hiding stops the animation: two more seconds add no frames, and the view holds no timer on
    // the clock.
    EXPECT_EQ(view.backdropGeneration(), hiddenGeneration);
    EXPECT_EQ(clock->activeTimerCount(), 0);

    view.show();
    EXPECT_TRUE(view.isAnimating());
    // After 1 + 2 seconds of advances, the first frame after showing again is at 800 000 003. The
    // view does not pick up from where it stopped.
    EXPECT_NEAR(view.frameTimestamp(), 800'000'003.0, 1e-6) << "shown again at the present time";
}

TEST(MeshGradientBackground, TheClockStopsOutOfSightAndResumesInSight) {
    // The background at the top of a long page in a scroll area, the page in a window.
    auto clock = std::make_shared<ManualAnimationClock>();
    clock->setReferenceDate(800'000'000.0);
    QScrollArea window;
    window.resize(320, 300);
    // The page and the view are created with new. The page is handed to the scroll area and the
    // view to the page, so the parents own them.
    auto* page = new QWidget;
    page->setFixedSize(300, 2000);
    auto* view = new MeshGradientBackground(page);
    view->setAnimationClock(clock);
    view->setGeometry(0, 0, 300, 200);
    window.setWidget(page);
    window.show();
    // Three rounds of processEvents let posted events, such as paints after a scroll or a change
    // of window state, reach the view before anything is checked.
    const auto deliverPaints = [] {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
        }
    };
    deliverPaints();

    const struct {
        const char* what;
        std::function<void()> goAway;
        std::function<void()> comeBack;
    } cases[] = {
        {"scrolled out of view", [&] { window.verticalScrollBar()->setValue(1000); },
         [&] { window.verticalScrollBar()->setValue(0); }},
        {"window minimised", [&] { window.setWindowState(Qt::WindowMinimized); },
         [&] { window.setWindowState(Qt::WindowNoState); }},
        {"window hidden", [&] { window.hide(); }, [&] { window.show(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ASSERT_TRUE(view->isAnimating());
        const quint64 before = view->backdropGeneration();
        clock->advance(0.5);
        EXPECT_GT(view->backdropGeneration(), before) << "it moves while in sight";

        testCase.goAway();
        deliverPaints();
        const quint64 away = view->backdropGeneration();
        clock->advance(2.0);
        EXPECT_EQ(view->backdropGeneration(), away) << "no frame is drawn out of sight";
        EXPECT_FALSE(view->isAnimating());
        EXPECT_EQ(clock->activeTimerCount(), 0);

        testCase.comeBack();
        deliverPaints();
        EXPECT_TRUE(view->isAnimating());
        // On coming back, the frame time equals the clock's present time rather than carrying on
        // from the last frame drawn.
        EXPECT_NEAR(view->frameTimestamp(), clock->referenceDateSeconds(), 1e-6)
            << "back at the present time";
    }
}

TEST(MeshGradientBackground, AStillBackgroundNeedsNoClock) {
    auto clock = std::make_shared<ManualAnimationClock>();
    MeshGradientBackground view(MeshGradientBackground::defaultColors(), 0.0);
    view.setAnimationClock(clock);
    view.resize(100, 100);
    view.show();
    // Speed 0 means nothing moves, so showing the view registers no timer at all.
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

TEST(MeshGradientBackground, HandsOutItsPictureForMaterialsAbove) {
    auto clock = std::make_shared<ManualAnimationClock>();
    MeshGradientBackground view({red}, 0.0);
    view.setAnimationClock(clock);
    view.resize(480, 680);
    view.show();
    const QImage whole = view.backdrop(view.rect());
    // backdrop() takes a rectangle in view coordinates but returns the picture at its reduced
    // resolution.
    EXPECT_EQ(whole.size(), MeshGradientBackground::pictureSize(view.size()));
    const QImage middle = view.backdrop(QRect(200, 300, 80, 80));
    EXPECT_GT(middle.pixelColor(middle.width() / 2, middle.height() / 2).red(), 60);
    // Beyond the view there is nothing: transparent.
    const QImage outside = view.backdrop(QRect(-100, -100, 80, 80));
    // The part of the rectangle beyond the view's edges comes back with alpha 0.
    EXPECT_EQ(outside.pixelColor(1, 1).alpha(), 0);
}

} // namespace
} // namespace SharedUI
