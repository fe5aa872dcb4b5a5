#include "SharedCore/PermissionsManager.h"
#include "support/PrivateServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QThreadPool>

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
TEST(PermissionsTest, MicrophoneIsGrantedWhenTheServerHasADefaultInput) {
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

// A sound server that stops answering: the check gives up after its limit, says so on the
// console and refuses; the request does the same off the caller's thread and answers on the
// main thread; once the server runs again, so does the check.
TEST(PermissionsTest, AStalledSoundServerIsRefusedAfterTheLimit) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.started());
    PermissionsManager permissions;
    ASSERT_TRUE(permissions.isMicrophoneGranted());
    const qint64 limitMs = PermissionsManager::microphoneCheckLimit.count();

    server.stall();
    testing::internal::CaptureStdout();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(permissions.isMicrophoneGranted());
    // A check without a limit would wait for as long as the server stays stopped; one with a
    // longer limit than promised would wait past it.
    EXPECT_GE(clock.elapsed(), limitMs);
    EXPECT_LT(clock.elapsed(), limitMs + limitMs / 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "❌ Permissions: The sound server did not answer in time; microphone not granted.\n");

    Answer answer;
    clock.restart();
    permissions.requestMicrophone(recordInto(answer));
    // Waiting for the server would take the whole limit.
    EXPECT_LT(clock.elapsed(), limitMs) << "the request does not wait for the server";
    // Qt's raster painter borrows the global pool's threads and waits for them.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0)
        << "the waiting check holds none of them";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.granted.has_value(); }, int(limitMs + limitMs / 2)));
    EXPECT_FALSE(*answer.granted);
    EXPECT_TRUE(answer.onMainThread);

    server.resume();
    EXPECT_TRUE(permissions.isMicrophoneGranted());
}

// The check asks the server about its devices; it opens no recording stream. The server's
// event stream shows the check's own client come and go, and no stream in between.
TEST(PermissionsTest, TheCheckOpensNoRecordingStream) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.started());
    QProcess events;
    events.setProcessEnvironment(server.environment());
    events.start(QStandardPaths::findExecutable("pactl"), {"subscribe"});
    ASSERT_TRUE(events.waitForStarted());
    QByteArray seen;
    const auto sees = [&](const char* event) {
        return QTest::qWaitFor(
            [&] {
                seen += events.readAllStandardOutput();
                return seen.contains(event);
            },
            10000);
    };
    // The subscription is live once it sees the client of a check come and go.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        PermissionsManager::shared().isMicrophoneGranted();
        seen += events.readAllStandardOutput();
        return seen.contains("Event 'remove' on client");
    }));
    seen.clear();

    EXPECT_TRUE(PermissionsManager::shared().isMicrophoneGranted());
    ASSERT_TRUE(sees("Event 'remove' on client"));
    EXPECT_TRUE(seen.contains("Event 'new' on client"));
    EXPECT_FALSE(seen.contains("source-output")) << seen.toStdString();
    events.kill();
    events.waitForFinished();
}

TEST(PermissionsTest, CalendarIsRefusedOnTheMainThreadLater) {
    Answer answer;
    testing::internal::CaptureStdout();
    PermissionsManager::shared().requestCalendar(recordInto(answer));
    EXPECT_FALSE(answer.granted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.granted.has_value(); }, 20000));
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
