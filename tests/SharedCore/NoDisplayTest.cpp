#include "SharedCore/EventTapManager.h"
#include "support/PrivateServices.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

namespace SharedCore {
namespace {

// A manager whose host vouches for the session, so that the start goes on to the tap.
class TrustingManager : public EventTapManager {
  public:
    bool checkAccessibility() override { return true; }
};

TEST(NoDisplayTest, StartsFailWithoutADisplay) {
    qunsetenv("DISPLAY");
    EventTapManager manager;
    EXPECT_FALSE(manager.checkAccessibility());
    testing::internal::CaptureStdout();
    int calls = 0;
    EXPECT_FALSE(manager.startMouseTracking([&](QPointF) { ++calls; }));
    EXPECT_FALSE(manager.startKeyTracking([&](const QString&, quint16, bool) { ++calls; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an untrusted start prints nothing";

    TrustingManager trusting;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(trusting.startMouseTracking([&](QPointF) { ++calls; }));
    EXPECT_FALSE(trusting.startKeyTracking([&](const QString&, quint16, bool) { ++calls; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "❌ EventTap: Failed to create mouse tap. Check Accessibility permissions.\n"
              "❌ EventTap: Failed to create key tap. Check Input Monitoring permissions.\n");
    trusting.stopAll();

    // Nothing is typed and nothing waits: typing this text would take a second, and no pause of
    // the scheduler's lasts half of that.
    const QString text(100, QLatin1Char('x'));
    QElapsedTimer clock;
    clock.start();
    EventTapManager::typeText(text);
    EXPECT_LT(clock.elapsed(), text.size() * EventTapManager::typingIntervalMicroseconds / 1000 / 2);
    EXPECT_EQ(calls, 0);
}

TEST(NoDisplayTest, WaylandSessionsAreRefused) {
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qputenv("DISPLAY", ":0");
    EventTapManager manager;
    EXPECT_FALSE(manager.checkAccessibility());
    EXPECT_FALSE(manager.startKeyTracking([](const QString&, quint16, bool) {}));
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
}

// A server without XTEST fails the check and nothing starts. (Xvfb always offers XInput2;
// its version check is the same path.)
TEST(NoDisplayTest, AServerWithoutXTestFailsTheCheck) {
    test::PrivateXServer server({"-tst"});
    ASSERT_TRUE(server.started());
    EventTapManager manager;
    EXPECT_FALSE(manager.checkAccessibility());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.startMouseTracking([](QPointF) {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Typing cannot start, and says so.
    testing::internal::CaptureStdout();
    EventTapManager::typeText("ab");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "❌ EventTap: Characters 1 to 2 of 2 were not typed: the display offers no XTest\n");
}

// The server going away ends the taps' connections, not the host process. Its display number
// lies far above those of servers that take the lowest free one (other tests' and test runs'),
// so that none answers in its place once it has gone.
TEST(NoDisplayTest, LosingTheServerLeavesTheHostRunning) {
    test::PrivateXServer server(
        {QStringLiteral(":%1").arg(QRandomGenerator::global()->bounded(2000, 60000))});
    ASSERT_TRUE(server.started());
    EventTapManager manager;
    ASSERT_TRUE(manager.checkAccessibility());
    testing::internal::CaptureStdout();
    const bool keysStarted = manager.startKeyTracking([](const QString&, quint16, bool) {});
    const bool mouseStarted = manager.startMouseTracking([](QPointF) {});
    const std::string lines = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(keysStarted && mouseStarted) << lines;
    server.stop();
    QTest::qWait(200);
    manager.stopAll();
    testing::internal::CaptureStdout();
    EventTapManager::typeText("x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "❌ EventTap: Characters 1 to 1 of 1 were not typed: the display could not be opened\n");
    EXPECT_FALSE(manager.checkAccessibility());
}

} // namespace
} // namespace SharedCore
