// The first start as a user meets it: the built desk on the test display with a fresh
// settings file and no yt-dlp where it is looked for, only what an installation killed midway
// left, which the start removes. The setup screen shows; its skip link hands over to the deck;
// the next start opens the deck directly. Any yt-dlp the machine has is hidden from the desk:
// a private mount namespace lays a file that cannot run over it.
#include "Vorlix/library/YtDlpLocator.h"
#include "Vorlix/support/XWindowControl.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace vorlix {
namespace {

bool near(QRgb pixel, QRgb colour, int tolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// The rows of the setup screen's wide pink "Auto-Install yt-dlp" button: the tallest band
// of rows holding far more of its fill than any pink text (a card's 2-pixel accent strip is
// no button); nothing when there is none.
std::optional<std::pair<int, int>> installButtonRows(const QImage& image) {
    std::optional<std::pair<int, int>> tallest;
    int bandTop = -1;
    for (int y = 0; y <= image.height(); ++y) {
        int pink = 0;
        if (y < image.height()) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                pink += near(row[x], qRgb(0xe8, 0x79, 0xf9), 6) ? 1 : 0;
            }
        }
        if (pink >= 300) {
            bandTop = bandTop < 0 ? y : bandTop;
        } else if (bandTop >= 0) {
            if (y - bandTop >= 20 && (!tallest || y - bandTop > tallest->second - tallest->first + 1)) {
                tallest = std::make_pair(bandTop, y - 1);
            }
            bandTop = -1;
        }
    }
    return tallest;
}

// The deck's cyan PLAY button: no colour of the setup screen comes near it.
bool showsDeck(const QImage& image) {
    int cyan = 0;
    for (int y = 0; y < image.height(); y += 2) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            cyan += near(row[x], qRgb(100, 210, 255), 20) ? 1 : 0;
        }
    }
    return cyan > 300;
}

// The desk in a home of its own, with every yt-dlp of the machine hidden.
struct FirstStart {
    FirstStart() {
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The resolver's places, and whatever a login shell in this home would find.
        for (const QString& place : ytDlpSearchPaths(home.path())) {
            if (isExecutableFile(place)) {
                hidden << place;
            }
        }
        QProcess shell;
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("which -a yt-dlp")});
        shell.waitForFinished(20000);
        for (const QString& line : QString::fromLocal8Bit(shell.readAllStandardOutput()).split(u'\n')) {
            if (isExecutableFile(line.trimmed()) && !hidden.contains(line.trimmed())) {
                hidden << line.trimmed();
            }
        }
        QFile cannotRun(home.filePath(QStringLiteral("not-yt-dlp")));
        cannotRun.open(QIODevice::WriteOnly);
    }

    QString settingsFile() const { return home.filePath(QStringLiteral(".config/Vorlix/Vorlix.conf")); }

    // Starts the desk; its window, or 0.
    xcb_window_t start(QProcess& desk) {
        desk.setProcessEnvironment(environment);
        desk.setProcessChannelMode(QProcess::ForwardedChannels);
        if (hidden.isEmpty()) {
            desk.start(QStringLiteral(VORLIX_APP_PATH), {});
        } else {
            QStringList arguments;
            if (::geteuid() != 0) {
                arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
            }
            arguments << QStringLiteral("--mount") << QStringLiteral("--propagation")
                      << QStringLiteral("private") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                      << QStringLiteral("app=$1; cover=$2; shift 2; for place in \"$@\"; do "
                                        "mount --bind \"$cover\" \"$place\" || exit 97; done; exec \"$app\"")
                      << QStringLiteral("first-start") << QStringLiteral(VORLIX_APP_PATH)
                      << home.filePath(QStringLiteral("not-yt-dlp"));
            arguments << hidden;
            desk.start(QStringLiteral("unshare"), arguments);
        }
        if (!desk.waitForStarted(10000)) {
            return 0;
        }
        return test::findWindow(QStringLiteral("Vorlix"), 30000);
    }

    static void close(QProcess& desk, xcb_window_t window) {
        EXPECT_TRUE(test::requestClose(window));
        // Generous: a sanitizer build on a busy machine takes its time to check for leaks. On a
        // busy test display the first request is now and then not acted on; a user would click
        // the close button again.
        if (!desk.waitForFinished(20000) && (!test::requestClose(window) || !desk.waitForFinished(60000))) {
            ADD_FAILURE() << "the desk kept running without its window";
            desk.kill();
            desk.waitForFinished();
            return;
        }
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0);
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    QStringList hidden;
};

TEST(SetupWindow, AFirstStartShowsSetupAndSkippingOpensTheDeckForGood) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs the test display (make test starts it)";
    }
    FirstStart first;
    // An installation of yt-dlp killed while it downloaded left its partial file beside where the
    // tool goes; the start removes it, and nothing else there.
    const QString bin = first.home.filePath(QStringLiteral(".local/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char* name : {".yt-dlp.replacing~Ab12Cd", "yt-dlp.backup"}) {
        QFile file(QDir(bin).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1 << 20, 'y'));
    }
    {
        QProcess desk;
        const xcb_window_t window = first.start(desk);
        if (window == 0 && desk.state() == QProcess::NotRunning && desk.exitCode() != 0 &&
            !first.hidden.isEmpty()) {
            GTEST_SKIP() << "yt-dlp is installed here and no private mount namespace could hide it";
        }
        ASSERT_NE(window, 0u) << "no window titled Vorlix";
        const QImage setup = test::waitForPicture(
            window, [](const QImage& image) { return installButtonRows(image).has_value(); }, 20000);
        setup.save(test::screenshotPath(QStringLiteral("setup-window-first-start.png")));
        const auto button = installButtonRows(setup);
        ASSERT_TRUE(button.has_value()) << "the setup screen's not-installed card never showed";
        EXPECT_FALSE(showsDeck(setup));
        EXPECT_FALSE(QFile::exists(first.settingsFile()));
        EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"yt-dlp.backup"});

        // The skip link stands centred 20 pixels under the row of the two large buttons.
        ASSERT_TRUE(test::clickAt(window, QPoint(setup.width() / 2, button->second + 20 + 7)));
        const QImage deck = test::waitForPicture(window, showsDeck, 20000);
        EXPECT_TRUE(showsDeck(deck)) << "skip did not hand over to the deck";
        deck.save(test::screenshotPath(QStringLiteral("setup-window-after-skip.png")));
        QFile settings(first.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll().contains("VorlixSetupSeen=true"));
        FirstStart::close(desk, window);
    }
    {
        QProcess desk;
        const xcb_window_t window = first.start(desk);
        ASSERT_NE(window, 0u);
        bool setupSeen = false;
        const QImage deck = test::waitForPicture(
            window,
            [&setupSeen](const QImage& image) {
                setupSeen = setupSeen || installButtonRows(image).has_value();
                return showsDeck(image);
            },
            20000);
        EXPECT_TRUE(showsDeck(deck)) << "the second start did not open the deck";
        EXPECT_FALSE(setupSeen);
        FirstStart::close(desk, window);
    }
}

} // namespace
} // namespace vorlix
