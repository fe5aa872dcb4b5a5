// The desk as a user starts it: the built program on the test display and the private
// sound server, played with a real key press and closed as a window manager closes it.
#include "Vorlix/support/XWindowControl.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::requestClose;
using test::xdotool;

TEST(VorlixWindow, KeyOnePlaysTheKickAndClosingTheWindowQuits) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !test::audioServerAvailable()) {
        GTEST_SKIP() << "needs the test display and the private sound server (make test starts both)";
    }
    // A home of its own: the desk makes its downloads folder under Documents.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".config/Vorlix")));
    QFile settings(home.filePath(QStringLiteral(".config/Vorlix/Vorlix.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nVorlixSetupSeen=true\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    QProcess desk;
    desk.setProcessEnvironment(environment);
    desk.setProcessChannelMode(QProcess::ForwardedChannels);
    desk.start(QStringLiteral(VORLIX_APP_PATH), {});
    ASSERT_TRUE(desk.waitForStarted(10000));

    const QString window =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QStringLiteral("^Vorlix$")})
            .value_or(QString())
            .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "no window titled Vorlix";
    // Past the start-up focus clearing, with the engine running.
    test::spinEventLoop(1200);
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("1")}));
    test::spinEventLoop(800);

    // Closed while the pad's flash still shows over the display.
    ASSERT_TRUE(requestClose(static_cast<xcb_window_t>(window.toULong())));
    ASSERT_TRUE(desk.waitForFinished(15000)) << "the desk kept running without its window";
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.exitCode(), 0);
    const audio::AudioBuffer heard = recorder.stop();

    const float* left = heard.channel(0);
    const auto frames = static_cast<std::size_t>(heard.frameCount());
    const long onset = test::firstAbove(left, frames, 0.05f);
    ASSERT_GE(onset, 0) << "nothing was heard";
    ASSERT_GE(frames, static_cast<std::size_t>(onset) + 4096) << "the recording ended with the onset";
    // The kick: most of its energy between 50 and 110 Hz.
    const float* hit = left + onset;
    EXPECT_GT(test::bandEnergy(hit, 4096, 50.0, 110.0), 0.5 * test::bandEnergy(hit, 4096, 20.0, 20000.0));
}

} // namespace
} // namespace vorlix
