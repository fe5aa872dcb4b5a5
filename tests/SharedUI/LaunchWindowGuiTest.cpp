/*
 * Runs the showcase host as a separate process twice, against the same temporary config home.
 * Between runs the window is moved and resized from outside with xdotool, and the test checks that
 * the second run reopens at that place. ShowcaseProcess sets up the child's environment and reads
 * its standard output line by line. It sends "geometry" and "quit" on standard input and parses
 * the geometry reply into a QRect. The test is skipped when no DISPLAY is set.
 */
#include "SharedUI/LaunchWindowController.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

// The showcase host on the test display (Xvfb, no window manager), driven through its
// standard input; the window is moved and resized from outside with xdotool.
class ShowcaseProcess {
  public:
    ShowcaseProcess(const QString& name, const QString& configHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The X11 platform plugin gives a real X window that xdotool can find, move and measure.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // A temporary config home keeps the saved place out of the user's settings, and because
        // both processes get the same one, the second run sees what the first saved.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        // The X keyboard library reads key names with strndup() from buffers that hold no
        // terminating zero, which strict string checks of the sanitizer build take for an
        // overflow; the host's own code keeps every other check.
        QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Only this one option is switched off; any other sanitizer options pass through
        // unchanged.
        sanitizer.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer);
        process_.setProcessEnvironment(environment);
        // The host's stderr goes straight to the test's stderr, while stdout stays readable for
        // the reply lines.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(SHAREDUI_SHOWCASE), {QStringLiteral("--launch-name"), name});
    }
    ~ShowcaseProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Lines that do not start with wanted are read and dropped; when line is given, the final
    // startsWith check tells a match apart from the wait ending because the process exited.
    bool waitForLine(const QString& wanted, QString* line = nullptr, int timeoutMs = 15000) {
        return QTest::qWaitFor(
                   [&] {
                       while (process_.canReadLine()) {
                           const QString read = QString::fromUtf8(process_.readLine()).trimmed();
                           if (read.startsWith(wanted)) {
                               if (line != nullptr) {
                                   *line = read;
                               }
                               return true;
                           }
                       }
                       return process_.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               (line == nullptr || line->startsWith(wanted));
    }
    // The host answers "geometry x y w h", so "geometry 137 91 560 720" becomes QRect(137, 91,
    // 560, 720); any other shape or no answer gives a null rect.
    QRect geometry() {
        process_.write("geometry\n");
        QString line;
        if (!waitForLine(QStringLiteral("geometry"), &line, 5000)) {
            return {};
        }
        const QStringList parts = line.split(u' ');
        return parts.size() == 5
                   ? QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt())
                   : QRect();
    }
    // Succeeds only when the host exits on its own within ten seconds with code 0.
    bool quit() {
        process_.write("quit\n");
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

  private:
    QProcess process_;
};

// Returns the trimmed output, or an empty string on a timeout or a nonzero exit, so callers check
// for emptiness.
QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(15000) || tool.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

TEST(LaunchWindowOnTheDisplay, OpensAtItsRememberedPlaceAfterItWasMovedAndReopened) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs the test display (scripts/test.sh starts one)";
    }
    QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    // The process id makes both the window title and the saved place unique to this run.
    const QString name = QStringLiteral("SharedUI Launch %1").arg(QCoreApplication::applicationPid());

    QRect moved(137, 91, 560, 720);
    {
        ShowcaseProcess first(name, configHome.path());
        ASSERT_TRUE(first.waitForLine(QStringLiteral("presented"))) << "the window never showed";
        const QRect opened = first.geometry();
        EXPECT_EQ(opened.size(), QSize(480, 680)) << "the ideal size the first time";

        // The anchored pattern matches only a window titled exactly with the name, and the first
        // id found is used.
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--name"), QStringLiteral("^%1$").arg(name)})
                                   .split(u'\n')
                                   .value(0);
        ASSERT_FALSE(window.isEmpty());
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(moved.x()),
                 QString::number(moved.y())});
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                 QString::number(moved.width()), QString::number(moved.height())});
        // Polls until the host itself reports the new rect, so the move has reached it before quit
        // saves the place.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.geometry() == moved; }, 10000))
            << "the host saw its window moved";
        EXPECT_TRUE(first.quit());
    }
    {
        ShowcaseProcess second(name, configHome.path());
        ASSERT_TRUE(second.waitForLine(QStringLiteral("presented")));
        // The second process reads the place the first one saved in the shared config home.
        EXPECT_EQ(second.geometry(), moved) << "reopened where it was left";
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--name"), QStringLiteral("^%1$").arg(name)})
                                   .split(u'\n')
                                   .value(0);
        // Checks the X server's view as well as the host's own report.
        const QString onDisplay = xdotool({QStringLiteral("getwindowgeometry"), window});
        EXPECT_TRUE(onDisplay.contains(QStringLiteral("Position: 137,91"))) << onDisplay.toStdString();
        EXPECT_TRUE(onDisplay.contains(QStringLiteral("Geometry: 560x720"))) << onDisplay.toStdString();
        EXPECT_TRUE(second.quit());
    }
}

} // namespace
} // namespace SharedUI
