/*
 * Drives the keyboard shortcuts through a real X server by running this same test binary twice.
 * The parent test starts a child copy filtered to ChildDesk, with one environment variable marking
 * it as the child and another carrying a unique window title; each test skips itself in the other
 * role. The child shows a focused window and reports on standard output: READY once the window is
 * exposed, a FLASH line per flash, and a BPM line before exiting. The parent waits for READY,
 * focuses the window with xdotool, types keys, then checks those lines and the child's exit code.
 */
#include "Vorlix/keyboard/ApplicationKeyboardHost.h"
#include "Vorlix/overlays/DiscoWindowManager.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vorlix;

namespace {

constexpr char kChildVariable[] = "VORLIX_X11_KEYBOARD_CHILD";
constexpr char kTitleVariable[] = "VORLIX_X11_KEYBOARD_TITLE";

// Flushes after each line because the parent reads this output through a pipe, where C stdout is
// not line-buffered; without it READY could sit in the buffer until the parent's wait runs out.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

// The desk's side of the test below: a window on the real X display whose flashes are
// written to standard output, until pad 8 ends it.
TEST(KeyboardOnX11, ChildDesk) {
    if (qgetenv(kChildVariable) != "1") {
        GTEST_SKIP() << "started by RealKeysReachTheShortcutsOnce";
    }
    test::ModelFixture desk(256, [](VorlixViewModel::Environment& environment) {
        environment.keyboardHost = &ApplicationKeyboardHost::shared();
        environment.discoLights = &DiscoWindowManager::shared();
    });
    bool done = false;
    QObject::connect(&desk.flashes, &test::FlashRecorder::flashed,
                     [&done](const QString& title, const QString&, double, const QString& caption) {
                         say(QStringLiteral("FLASH ") + title + QLatin1Char('|') + caption);
                         // Latches: once the horn flash (key 8) is seen, done stays true and the
                         // wait below ends.
                         done = done || title == QStringLiteral("PAD · HORN");
                     });
    // The monitor is installed before the window is shown, so a key typed after READY cannot
    // arrive unmonitored.
    desk.model->installKeyboardMonitorIfNeeded();
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(qgetenv(kTitleVariable)));
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(400, 300);
    window.show();
    // Exposure comes before READY so the parent's xdotool search finds a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    say(QStringLiteral("READY"));
    EXPECT_TRUE(test::waitUntil([&done] { return done; }, 30000));
    say(QStringLiteral("BPM ") + QString::number(desk.model->bpm.get()));
}

// Keys typed on a real X display (through the X server, as a performer types them) reach
// the shortcuts once each, Caps Lock included.
TEST(KeyboardOnX11, RealKeysReachTheShortcutsOnce) {
    if (qgetenv(kChildVariable) == "1") {
        GTEST_SKIP();
    }
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty())
        << "run under the test services (scripts/test-services.sh), which start a display";

    // A unique title lets the name search match only this run's window.
    const QString title = QStringLiteral("Vorlix keys ") + QUuid::createUuid().toString(QUuid::Id128);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Forces the child onto the X11 platform plugin, so its key events come from the X server that
    // xdotool types into.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kTitleVariable), title);
    child.setProcessEnvironment(environment);
    // The child's stderr goes straight to this process's stderr; only stdout is captured for the
    // protocol lines.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeyboardOnX11.ChildDesk")});
    QString output;
    const auto readOutput = [&] { output += QString::fromUtf8(child.readAllStandardOutput()); };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            readOutput();
            // Also stops if the child exits, so a crashed child fails at once; the next assertion
            // then reports its output.
            return output.contains(QLatin1String("READY")) || child.state() == QProcess::NotRunning;
        },
        20000))
        << output.toStdString();
    ASSERT_TRUE(output.contains(QLatin1String("READY"))) << output.toStdString();

    const auto run = [&xdotool](const QStringList& arguments) {
        QProcess tool;
        tool.start(xdotool, arguments);
        EXPECT_TRUE(tool.waitForFinished(10000));
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    // With --sync the search waits until a window matches; the first matching id is used.
    const QString window =
        run({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), title})
            .split(QLatin1Char('\n'))
            .value(0);
    ASSERT_FALSE(window.isEmpty());
    run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    test::spinEventLoop(200);
    for (const QString& key :
         {QStringLiteral("bracketright"), QStringLiteral("ctrl+a"), QStringLiteral("shift+q"),
          QStringLiteral("Caps_Lock"), QStringLiteral("space"), QStringLiteral("Caps_Lock"),
          QStringLiteral("space"), QStringLiteral("8")}) {
        // Keys are sent one call at a time with a 30 ms delay; 8 comes last because its horn flash
        // ends the child.
        run({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), key});
    }
    EXPECT_TRUE(child.waitForFinished(30000));
    readOutput();
    QStringList flashes;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("FLASH "))) {
            // Drops the six-character "FLASH " prefix, leaving title|caption.
            flashes.push_back(line.mid(6));
        }
    }
    // Caps Lock keeps Space from the transport; the second Space, with it off, plays.
    EXPECT_EQ(flashes, (QStringList{QStringLiteral("Tempo ") + QChar(0x2191) + QStringLiteral("|]"),
                                    QStringLiteral("IMPORT|Ctrl+A"), QStringLiteral("PAD · KICK|Q"),
                                    QStringLiteral("PLAY|Space"), QStringLiteral("PAD · HORN|8")}))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("BPM 115"))) << output.toStdString();
    // Exit code 0 means the child's own expectations passed, including that the horn came within
    // 30 s.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}
