/*
 * Walks the process-wide launch window controller through a host's life. The first deferred
 * request builds the window once, in the event loop, and every later request only brings that
 * window forward. Closing hides the window but keeps it, and saves its geometry in QSettings under
 * the autosave name. The second test makes that save fail with a file-size limit. It checks that
 * the settings file stays byte for byte as it was and that one error line is printed. Both tests
 * share the singleton, so the second works with whatever window already exists, and present builds
 * one if none does.
 */
#include "SharedUI/LaunchWindowController.h"

#include "../support/FileSizeLimit.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

// The controller is one per process and never forgets its window, so its life is walked
// through in one test, in the order a host lives it.
TEST(LaunchWindowController, BuildsOneWindowAndShowsItAgainOnEveryRequest) {
    const QString name = QStringLiteral("Launch Host");
    // Removes any place saved by earlier runs so the window opens at its ideal size, centred.
    QSettings().remove(LaunchWindowController::autosaveName(name));
    LaunchWindowController& controller = LaunchWindowController::shared();
    EXPECT_EQ(&controller, &LaunchWindowController::shared());

    // Without a window, bringToFront builds nothing.
    controller.bringToFront();
    EXPECT_EQ(controller.window(), nullptr) << "no window before the first request";

    int firstBuilds = 0;
    int laterBuilds = 0;
    QLabel* root = nullptr;
    auto firstRoot = [&] {
        ++firstBuilds;
        auto label = std::make_unique<QLabel>(QStringLiteral("root"));
        root = label.get();
        return label;
    };
    auto laterRoot = [&] {
        ++laterBuilds;
        return std::make_unique<QLabel>(QStringLiteral("never"));
    };
    controller.presentDeferred(name, firstRoot);
    // A second deferred request, with a different title and size, is queued behind the first.
    controller.presentDeferred(QStringLiteral("Second"), QSize(300, 300), laterRoot);
    EXPECT_EQ(controller.window(), nullptr) << "deferred: nothing yet";
    EXPECT_EQ(firstBuilds, 0);

    // Waits up to 20 seconds for the deferred build to run in the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.window() != nullptr; }, 20000));
    // A short wait lets events still queued after the window appears be handled before the builds
    // are counted.
    QTest::qWait(20);
    QWidget* window = controller.window();
    EXPECT_EQ(firstBuilds, 1);
    EXPECT_EQ(laterBuilds, 0) << "the second deferred request only brought the window forward";
    EXPECT_TRUE(window->isAncestorOf(root));
    EXPECT_EQ(window->windowTitle(), name);
    EXPECT_EQ(window->size(), QSize(480, 680));
    EXPECT_EQ(window->minimumSize(), QSize(380, 520));
    EXPECT_TRUE(window->isVisible());
    // The expected place is a 480 by 680 rect centred on the primary screen's available area; on a
    // 1920 by 1080 area at the origin that is (720, 200).
    QRect centred(QPoint(), QSize(480, 680));
    centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_EQ(window->pos(), centred.topLeft());

    // Once the window exists, the new title, the size 200 by 900 and the builder are all ignored.
    controller.present(QStringLiteral("Third"), QSize(200, 900), laterRoot);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(laterBuilds, 0);
    EXPECT_EQ(window->windowTitle(), name) << "title and size stay as they were";
    EXPECT_EQ(window->size(), QSize(480, 680));

    // Close only hides the window; the controller keeps it and its content for the next request.
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.present(name, laterRoot);
    EXPECT_EQ(controller.window(), window) << "the same window, with its content";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isAncestorOf(root));
    window->close();
    controller.bringToFront();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(laterBuilds, 0);

    // Its place is remembered under the name followed by ".mainWindow".
    EXPECT_EQ(LaunchWindowController::autosaveName(QStringLiteral(" My App/2 ")),
              QStringLiteral(" My App/2 .mainWindow"));
    // Moving, resizing and then closing triggers the save, and restoring the saved bytes into a
    // probe shows they hold 500 by 600.
    window->move(40, 30);
    window->resize(500, 600);
    window->close();
    const QByteArray saved = QSettings().value(LaunchWindowController::autosaveName(name)).toByteArray();
    ASSERT_FALSE(saved.isEmpty());
    QWidget probe;
    ASSERT_TRUE(probe.restoreGeometry(saved));
    EXPECT_EQ(probe.size(), QSize(500, 600));
}

// Gives an empty array when the file cannot be opened, so a comparison with real contents fails.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A place that cannot be written (a file-size limit cuts the write short, as a full disk would)
// leaves the settings file as it was, and the console says why.
TEST(LaunchWindowController, APlaceThatCannotBeWrittenLeavesTheSettingsFileWhole) {
    const QString name = QStringLiteral("Launch Host");
    LaunchWindowController& controller = LaunchWindowController::shared();
    controller.present(name, [] { return std::make_unique<QLabel>(QStringLiteral("root")); });
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    // 2000 'k' bytes make the settings file large and easy to recognise, so its contents before
    // and after can be compared.
    QSettings().setValue(QStringLiteral("kept"), QByteArray(2000, 'k'));
    QSettings().remove(LaunchWindowController::autosaveName(name));
    // Syncing writes the removal out, so the file on disk matches what is read as before.
    QSettings().sync();
    const QString file = QSettings().fileName();
    const QByteArray before = contentsOf(file);
    ASSERT_TRUE(before.contains(QByteArray(2000, 'k')));
    testing::internal::CaptureStdout();
    {
        // The file may grow by at most eight bytes while the limit lasts, which the test expects
        // the saved place to exceed.
        vorlix::test::FileSizeLimit limit(before.size() + 8);
        ASSERT_TRUE(limit.active());
        window->close();
    }
    // A close hides the window too, and the place is saved once: one failure, said once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "❌ LaunchWindowController: The window's place could not be saved: File too large\n");
    EXPECT_EQ(contentsOf(file).toStdString(), before.toStdString());
    // The place that failed to save is not kept in the settings either.
    EXPECT_FALSE(QSettings().contains(LaunchWindowController::autosaveName(name)));
    // Removes the padding so later tests do not see it.
    QSettings().remove(QStringLiteral("kept"));
}

} // namespace
} // namespace SharedUI
