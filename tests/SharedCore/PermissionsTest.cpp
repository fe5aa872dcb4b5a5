#include "SharedCore/PermissionsManager.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace SharedCore {
namespace {

struct Answer {
    std::optional<bool> granted;
    bool onMainThread = false;
};

std::function<void(bool)> recordInto(Answer& answer) {
    return [&answer](bool granted) {
        answer.granted = granted;
        answer.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
}

// The microphone through the private sound server of the test services, whose default
// source is a null sink's monitor.
TEST(PermissionsTest, MicrophoneIsGrantedWhenTheDefaultInputOpens) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run through scripts/test.sh";
    auto& permissions = PermissionsManager::shared();
    EXPECT_EQ(&permissions, &PermissionsManager::shared());
    EXPECT_TRUE(permissions.isMicrophoneGranted());
    Answer answer;
    permissions.requestMicrophone(recordInto(answer));
    EXPECT_FALSE(answer.granted) << "the answer never comes inside the request";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.granted.has_value(); }, 10000));
    EXPECT_TRUE(*answer.granted);
    EXPECT_TRUE(answer.onMainThread);
}

TEST(PermissionsTest, MicrophoneIsRefusedWithoutASoundServer) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-sound-server");
    PermissionsManager permissions;
    EXPECT_FALSE(permissions.isMicrophoneGranted());
    Answer answer;
    permissions.requestMicrophone(recordInto(answer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.granted.has_value(); }, 10000));
    EXPECT_FALSE(*answer.granted);
    EXPECT_TRUE(answer.onMainThread);
    qputenv("PULSE_SERVER", server);
}

TEST(PermissionsTest, CalendarIsRefusedOnTheMainThreadLater) {
    Answer answer;
    testing::internal::CaptureStdout();
    PermissionsManager::shared().requestCalendar(recordInto(answer));
    EXPECT_FALSE(answer.granted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.granted.has_value(); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(*answer.granted);
    EXPECT_TRUE(answer.onMainThread);
}

TEST(PermissionsTest, AccessibilityFollowsTheSessionCheck) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_FALSE(PermissionsManager::shared().isAccessibilityGranted());
    PermissionsManager::shared().requestAccessibility();
    qputenv("DISPLAY", display);
    if (!display.isEmpty()) {
        EXPECT_TRUE(PermissionsManager::shared().isAccessibilityGranted());
    }
}

} // namespace
} // namespace SharedCore
