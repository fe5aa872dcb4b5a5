#pragma once

// The built desk as a user starts it, on the test display: its own home, the xcb
// platform, windows found by title, keys sent with XTest through xdotool and windows
// closed as a window manager closes them.
#include "Vorlix/support/XWindowControl.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace vorlix::test {

// Where `window` lies on its display and how large it is, as its X server says.
inline std::optional<QRect> windowGeometry(xcb_window_t window) {
    const auto shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!shell) {
        return std::nullopt;
    }
    QRect geometry;
    for (const QString& line : shell->split(QLatin1Char('\n'))) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QStringLiteral("X="))) {
            geometry.moveLeft(value.toInt());
        } else if (line.startsWith(QStringLiteral("Y="))) {
            geometry.moveTop(value.toInt());
        } else if (line.startsWith(QStringLiteral("WIDTH="))) {
            geometry.setWidth(value.toInt());
        } else if (line.startsWith(QStringLiteral("HEIGHT="))) {
            geometry.setHeight(value.toInt());
        }
    }
    return geometry.isEmpty() ? std::nullopt : std::optional<QRect>(geometry);
}

// The size of `window` as the X server has it, or nothing.
inline std::optional<QSize> windowSize(xcb_window_t window) {
    const std::optional<QRect> geometry = windowGeometry(window);
    return geometry ? std::optional<QSize>(geometry->size()) : std::nullopt;
}

// Scrolls the deck's column to its end with the mouse wheel over its left margin.
inline bool scrollToEnd(xcb_window_t window, QSize size) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                    QStringLiteral("8"), QString::number(size.height() / 2), QStringLiteral("click"),
                    QStringLiteral("--repeat"), QStringLiteral("60"), QStringLiteral("--delay"),
                    QStringLiteral("10"), QStringLiteral("5")})
        .has_value();
}

// Gives `window` the keyboard and presses `key` there with XTest.
inline bool pressKeyIn(xcb_window_t window, const QString& key) {
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}) &&
           xdotool({QStringLiteral("key"), key});
}

// Whether `heard` holds the kick: a sound whose first 4096 frames have most of their
// energy between 50 and 110 Hz.
inline ::testing::AssertionResult heardTheKick(const audio::AudioBuffer& heard) {
    const float* left = heard.channel(0);
    const auto frames = static_cast<std::size_t>(heard.frameCount());
    const long onset = firstAbove(left, frames, 0.05f);
    if (onset < 0) {
        return ::testing::AssertionFailure() << "nothing was heard";
    }
    if (frames < static_cast<std::size_t>(onset) + 4096) {
        return ::testing::AssertionFailure() << "the recording ended with the onset";
    }
    const float* hit = left + onset;
    const double low = bandEnergy(hit, 4096, 50.0, 110.0);
    const double all = bandEnergy(hit, 4096, 20.0, 20000.0);
    if (low <= 0.5 * all) {
        return ::testing::AssertionFailure()
               << "the sound heard is no kick: " << low << " of " << all << " between 50 and 110 Hz";
    }
    return ::testing::AssertionSuccess();
}

// The built desk in a home of its own (setup already seen, so the deck opens, unless the
// test says otherwise), its output forwarded to the test's.
struct DeskProcess {
    // Whether the test display and the private sound server are there (make test starts both).
    static bool available() { return !qEnvironmentVariableIsEmpty("DISPLAY") && audioServerAvailable(); }

    // Starts the desk and waits until its window shows and is past its start-up (the
    // engine running, the start-up focus clearing done); the window, or 0 on failure.
    xcb_window_t start() {
        // The desk makes its downloads folder under Documents.
        if (!QDir(home.path()).mkpath(QStringLiteral(".config/Vorlix"))) {
            return 0;
        }
        QFile settings(home.filePath(QStringLiteral(".config/Vorlix/Vorlix.conf")));
        if (!settings.open(QIODevice::WriteOnly)) {
            return 0;
        }
        settings.write(setupSeen ? "[General]\nVorlixSetupSeen=true\n" : "[General]\n");
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (keepErrorOutput) {
            environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        }
        for (const auto& [name, value] : extraEnvironment) {
            environment.insert(name, value);
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(keepErrorOutput ? QProcess::ForwardedOutputChannel
                                                      : QProcess::ForwardedChannels);
        errors_.clear();
        const auto startUnder = [&](const QString& program, const QStringList& arguments) {
            if (wrapper.isEmpty()) {
                process.start(program, arguments);
            } else {
                process.start(wrapper.front(), wrapper.mid(1) + QStringList{program} + arguments);
            }
        };
        if (hidden.isEmpty()) {
            startUnder(QStringLiteral(VORLIX_APP_PATH), {});
        } else {
            // A private mount namespace lays a file that cannot run over each hidden one.
            QFile cover(home.filePath(QStringLiteral("not-a-program")));
            if (!cover.open(QIODevice::WriteOnly)) {
                return 0;
            }
            cover.close();
            QStringList arguments{
                QStringLiteral("--mount"),
                QStringLiteral("--propagation"),
                QStringLiteral("private"),
                QStringLiteral("/bin/sh"),
                QStringLiteral("-c"),
                QStringLiteral("app=$1; cover=$2; shift 2; for place in \"$@\"; do "
                               "mount --bind \"$cover\" \"$place\" || exit 97; done; exec \"$app\""),
                QStringLiteral("desk"),
                QStringLiteral(VORLIX_APP_PATH),
                cover.fileName()};
            if (::geteuid() != 0) {
                arguments.prepend(QStringLiteral("--map-root-user"));
                arguments.prepend(QStringLiteral("--user"));
            }
            startUnder(QStringLiteral("unshare"), arguments + hidden);
        }
        if (!process.waitForStarted(10000)) {
            return 0;
        }
        const xcb_window_t window = findWindow(QStringLiteral("Vorlix"));
        if (window != 0) {
            spinEventLoop(1200);
        }
        return window;
    }

    // Closes the desk's window as a window manager does and waits for the desk to quit.
    ::testing::AssertionResult closeAndQuit(xcb_window_t window) {
        if (!requestClose(window)) {
            return ::testing::AssertionFailure() << "the close request could not be sent";
        }
        // On a busy test display the first request is now and then not acted on; a user
        // would click the close button again.
        if (!process.waitForFinished(10000) && (!requestClose(window) || !process.waitForFinished(15000))) {
            return ::testing::AssertionFailure() << "the desk kept running without its window";
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            return ::testing::AssertionFailure() << "the desk ended with status " << process.exitCode();
        }
        return ::testing::AssertionSuccess();
    }

    // What the desk wrote to its standard error so far (with keepErrorOutput).
    QString errorOutput() {
        errors_ += process.readAllStandardError();
        return QString::fromUtf8(errors_);
    }

    QTemporaryDir home;
    QProcess process;
    bool setupSeen = true;
    // A program and its arguments that start the desk (a limit set with prlimit).
    QStringList wrapper;
    // The desk's log kept for errorOutput() instead of going where the test's goes.
    bool keepErrorOutput = false;
    // Files the desk must not see (a yt-dlp of the machine); hiding them needs the rights to
    // make a mount namespace.
    QStringList hidden;
    // Variables of the desk's environment beyond those of its home, by name.
    QList<QPair<QString, QString>> extraEnvironment;

  private:
    QByteArray errors_;
};

// A test of the built desk's window, skipped without the test display and the private sound
// server.
class DeskWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!DeskProcess::available()) {
            GTEST_SKIP() << "needs the test display and the private sound server (make test starts both)";
        }
    }

    // Starts the desk and keeps its window in `window`.
    ::testing::AssertionResult startDesk() {
        window = desk.start();
        if (window == 0) {
            return ::testing::AssertionFailure() << "no window titled Vorlix";
        }
        return ::testing::AssertionSuccess();
    }

    // Starts hearing the sink's monitor, then the desk, so that its first sound is heard.
    ::testing::AssertionResult startDeskHeard() {
        if (!recorder.start()) {
            return ::testing::AssertionFailure() << "the sink's monitor could not be recorded";
        }
        return startDesk();
    }

    // Declared before the desk, so that it outlives the desk's process.
    MonitorRecorder recorder;
    DeskProcess desk;
    xcb_window_t window = 0;
};

} // namespace vorlix::test
