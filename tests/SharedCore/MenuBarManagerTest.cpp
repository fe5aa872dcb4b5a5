/*
 * Exercises the tray's animated heart icon and its menu. generateHeartFrames builds the frames and
 * heartFrameRect gives each one's geometry. AnimatedStatusIcon steps a tray icon through those
 * frames at a tempo, while setStatusMenu and configureAsMenuBarOnlyApp set up the tray's menu and
 * the application's quit rule. The timing tests swap in a fake clock through setClock and call
 * tick themselves, so the frame counts follow from the tempo alone.
 */
#include "SharedCore/MenuBarManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace SharedCore {
namespace {

TEST(HeartFramesTest, GeometryOverOneCycle) {
    const QList<QIcon> frames = generateHeartFrames();
    ASSERT_EQ(frames.size(), 8);
    EXPECT_EQ(frames[0].availableSizes().value(0), QSize(36, 36)) << "18 points at twice the pixels";
    EXPECT_TRUE(frames[0].isMask());
    // Over a cycle of 8 the heart swells and shrinks about the centre: frame 2 is 1.2 × 18 = 21.6
    // wide with its corner at −1.8, and frame 6 is 0.8 × 18 = 14.4 wide with its corner at 1.8.
    const std::vector<std::pair<int, QRectF>> cases{{0, QRectF(0, 0, 18, 18)},
                                                    {2, QRectF(-1.8, -1.8, 21.6, 21.6)},
                                                    {4, QRectF(0, 0, 18, 18)},
                                                    {6, QRectF(1.8, 1.8, 14.4, 14.4)}};
    for (const auto& [index, rect] : cases) {
        const QRectF heart = heartFrameRect(index, 8, 18.0);
        EXPECT_NEAR(heart.x(), rect.x(), 1e-9) << index;
        EXPECT_NEAR(heart.width(), rect.width(), 1e-9) << index;
    }
    // The swollen heart reaches the frame's edges; the shrunk one leaves a margin.
    const QImage swollen = frames[2].pixmap(QSize(36, 36)).toImage();
    const QImage shrunk = frames[6].pixmap(QSize(36, 36)).toImage();
    // Pixel column 1 lies inside the swollen heart but within the shrunk heart's margin of 1.8
    // points, which is 3.6 pixels at double scale.
    EXPECT_GT(qAlpha(swollen.pixel(1, 8)), 0);
    EXPECT_EQ(qAlpha(shrunk.pixel(1, 8)), 0);
    EXPECT_GT(qAlpha(shrunk.pixel(18, 18)), 0) << "the heart is drawn";
    EXPECT_TRUE(generateHeartFrames(0).isEmpty());
    EXPECT_TRUE(generateHeartFrames(-3).isEmpty());
    EXPECT_EQ(generateHeartFrames(3, 32.0).size(), 3);
}

TEST(AnimatedStatusIconTest, FramesAdvanceAtTheTempoAndStop) {
    QSystemTrayIcon item;
    const QList<QIcon> frames = generateHeartFrames();
    AnimatedStatusIcon animator;
    animator.startAnimation(&item, frames, 60.0);
    ASSERT_TRUE(animator.isRunning());
    // At 60 bpm a beat lasts one second and is shared by 8 frames: 1 / 8 = 0.125 s.
    EXPECT_DOUBLE_EQ(animator.frameInterval(), 0.125);
    for (int tick = 0; tick < 9; ++tick) {
        // The icon stays empty until the first advance. Each advance shows the frame at the index
        // modulo the count, then moves the index on.
        EXPECT_EQ(item.icon().cacheKey(), tick == 0 ? QIcon().cacheKey() : frames[(tick - 1) % 8].cacheKey());
        animator.advanceFrame();
    }
    EXPECT_EQ(animator.frameIndex(), 9);
    EXPECT_EQ(item.icon().cacheKey(), frames[0].cacheKey()) << "the ninth tick shows frame 0 again";

    animator.updateBPM(&item, frames, 120.0);
    EXPECT_EQ(animator.frameIndex(), 0) << "a new tempo restarts at frame 0";
    // At 120 bpm a beat lasts 0.5 s, and 0.5 / 8 = 0.0625 s per frame.
    EXPECT_DOUBLE_EQ(animator.frameInterval(), 0.0625);
    animator.advanceFrame();
    animator.advanceFrame();
    animator.stopAnimation();
    animator.stopAnimation();
    EXPECT_FALSE(animator.isRunning());
    EXPECT_EQ(animator.frameIndex(), 0);
    EXPECT_EQ(item.icon().cacheKey(), frames[1].cacheKey()) << "the last frame stays";

    AnimatedStatusIcon idle;
    idle.updateBPM(&item, frames, 90.0);
    EXPECT_TRUE(idle.isRunning()) << "updating an idle animator starts it";
}

TEST(AnimatedStatusIconTest, TheTimerDrivesTheFrames) {
    QSystemTrayIcon item;
    AnimatedStatusIcon animator;
    // At 3000 bpm over 4 frames a frame is due every 5 ms. The 20 s bound ends the wait if the
    // timer never fires.
    animator.startAnimation(&item, generateHeartFrames(4), 3000.0);
    QElapsedTimer clock;
    clock.start();
    while (animator.frameIndex() < 3 && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(animator.frameIndex(), 3);
}

TEST(AnimatedStatusIconTest, FramesKeepTimeFromTheStart) {
    using namespace std::chrono_literals;
    const struct {
        double bpm;
        int frames;
    } tempos[] = {{120.0, 8}, {90.0, 8}, {60.0, 8}, {100.0, 7}, {173.0, 8}};
    for (const auto& tempo : tempos) {
        SCOPED_TRACE(testing::Message() << tempo.bpm << " bpm, " << tempo.frames << " frames");
        std::chrono::nanoseconds now = 5s;
        QSystemTrayIcon item;
        AnimatedStatusIcon animator;
        animator.setClock([&] { return now; });
        animator.startAnimation(&item, generateHeartFrames(tempo.frames), tempo.bpm);
        // The timer fires when its whole-millisecond wait is over, as a real one does.
        while (now < 65s) {
            // At 100 bpm over 7 frames a frame is due every 85.71 ms, which no whole-millisecond
            // wait matches. The count comes out right only if each wait aims at the next frame's
            // moment, counted from the start.
            now += animator.timerInterval();
            animator.tick();
        }
        EXPECT_EQ(animator.frameIndex(), qint64(std::floor(tempo.bpm)) * tempo.frames)
            << "a minute holds the tempo's beats, one pass of the frames each";
    }

    // A tick the host's loop held back shows the frame due then, not the one after the last.
    std::chrono::nanoseconds now = 0s;
    QSystemTrayIcon item;
    const QList<QIcon> frames = generateHeartFrames();
    AnimatedStatusIcon animator;
    animator.setClock([&] { return now; });
    animator.startAnimation(&item, frames, 60.0);
    EXPECT_EQ(animator.timerInterval(), 125ms);
    now = 1375ms;
    animator.tick();
    // At 1375 ms, 1375 / 125 = 11 frames are due, so the index jumps to 11 and the icon shows
    // frame 10 % 8 = 2.
    EXPECT_EQ(animator.frameIndex(), 11);
    EXPECT_EQ(item.icon().cacheKey(), frames[10 % 8].cacheKey());
    EXPECT_EQ(animator.timerInterval(), 125ms) << "the next frame's moment, 1.5 s after the start";
    now += 60ms;
    animator.tick();
    EXPECT_EQ(animator.frameIndex(), 11) << "an early tick shows nothing new";
    // The early tick comes at 1435 ms, which leaves 1500 − 1435 = 65 ms to the next frame.
    EXPECT_EQ(animator.timerInterval(), 65ms);
    animator.stopAnimation();
    now += 10s;
    animator.tick();
    EXPECT_EQ(animator.frameIndex(), 0) << "a stopped animation stays stopped";
}

TEST(AnimatedStatusIconTest, DivisionsAreGuarded) {
    const QList<QIcon> frames = generateHeartFrames();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (double bpm : {0.0, -60.0, nan, infinity, -infinity}) {
        // For each of these tempos, and for zero frames, frameIntervalFor gives no result.
        EXPECT_FALSE(AnimatedStatusIcon::frameIntervalFor(bpm, 8)) << bpm;
    }
    EXPECT_FALSE(AnimatedStatusIcon::frameIntervalFor(60.0, 0));
    // 60 / (1e-320 × 8) is about 7.5e320, beyond the largest double.
    EXPECT_FALSE(AnimatedStatusIcon::frameIntervalFor(1e-320, 8)) << "an interval that overflows";

    QSystemTrayIcon item;
    AnimatedStatusIcon animator;
    animator.startAnimation(&item, frames, 60.0);
    animator.startAnimation(&item, frames, 0.0);
    EXPECT_FALSE(animator.isRunning()) << "an unusable tempo stops the animation";
    animator.startAnimation(&item, {}, 60.0);
    EXPECT_FALSE(animator.isRunning());
    animator.advanceFrame();
    EXPECT_EQ(animator.frameIndex(), 0);
    // 1e9 bpm gives an interval of 60 / 8e9 = 7.5 ns, far below any timer wait.
    animator.startAnimation(&item, frames, 1e9);
    EXPECT_TRUE(animator.isRunning()) << "very fast tempos run at the timer's grain";
}

TEST(AnimatedStatusIconTest, ATrayIconThatGoesAwayOnlyStopsTheDrawing) {
    auto item = std::make_unique<QSystemTrayIcon>();
    AnimatedStatusIcon animator;
    animator.startAnimation(item.get(), generateHeartFrames(), 60.0);
    // The tray icon is destroyed while the animation still holds it.
    item.reset();
    animator.advanceFrame();
    EXPECT_EQ(animator.frameIndex(), 1);
}

TEST(StatusMenuTest, ItemsCallBack) {
    QSystemTrayIcon item;
    QStringList calls;
    setStatusMenu(item,
                  {{"Open", [&] { calls << "open"; }}, {"Quit", [&] { calls << "quit"; }}, {"Inert", {}}});
    QMenu* menu = item.contextMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->text(), "Quit");
    menu->actions()[1]->trigger();
    menu->actions()[0]->trigger();
    menu->actions()[2]->trigger();
    EXPECT_EQ(calls, QStringList({"quit", "open"}));
}

TEST(StatusMenuTest, MenuOnlyApplicationsOutliveTheirLastWindowAndHearOfAMissingTray) {
    // The offscreen platform has no system tray, as a desktop without a panel has none.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    const bool before = QApplication::quitOnLastWindowClosed();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(configureAsMenuBarOnlyApp());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "⚠️ MenuBarManager: No system tray on this desktop; the status icon is not shown\n");
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // Puts the quit rule back for the tests that run after this one.
    QApplication::setQuitOnLastWindowClosed(before);
}

} // namespace
} // namespace SharedCore
