/*
 * Checks on the real test display that the menu-bar-only setup reports a missing tray and then
 * finds one. The test first calls configureAsMenuBarOnlyApp with no tray owner and expects the
 * warning line. It then builds a StandInTray that claims the screen's tray selection, and expects
 * success, no output and quit-on-last-window-closed turned off. The earlier quit setting is put
 * back at the end.
 */
#include "SharedCore/MenuBarManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <string>

// Last: its macros (None, Bool) would clash with names in the headers above.
#include <X11/Xlib.h>

namespace SharedCore {
namespace {

// A tray on the test display: a window that owns the screen's tray selection, as the tray
// of a desktop's panel does.
class StandInTray {
  public:
    StandInTray() : display_(XOpenDisplay(nullptr)) {
        if (!display_) {
            return;
        }
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, 0);
        // The selection name carries the screen number, so screen 0 gives _NET_SYSTEM_TRAY_S0.
        selection_ = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        // XSync makes the ownership reach the server before the test asks Qt for a tray.
        XSync(display_, False);
    }
    ~StandInTray() {
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    StandInTray(const StandInTray&) = delete;
    StandInTray& operator=(const StandInTray&) = delete;

    // False both when the display could not be opened and when another client holds the selection.
    bool ownsTheTray() const { return display_ && XGetSelectionOwner(display_, selection_) == window_; }

  private:
    Display* display_;
    Window window_ = 0;
    Atom selection_ = 0;
};

TEST(MenuBarGuiTest, ATrayOnTheDisplayIsFoundAndItsAbsenceTold) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on the test display";
    const bool before = QApplication::quitOnLastWindowClosed();

    testing::internal::CaptureStdout();
    EXPECT_FALSE(configureAsMenuBarOnlyApp()) << "the test display has no tray of its own";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "⚠️ MenuBarManager: No system tray on this desktop; the status icon is not shown\n");

    StandInTray tray;
    ASSERT_TRUE(tray.ownsTheTray());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(configureAsMenuBarOnlyApp());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing to tell while a tray is there";
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // Puts the quit rule back so later tests in the process start from the same setting.
    QApplication::setQuitOnLastWindowClosed(before);
}

} // namespace
} // namespace SharedCore
