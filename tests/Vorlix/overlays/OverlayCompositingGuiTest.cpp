/*
 * Tests how overlays learn whether a compositor is running and how overlay windows are set up. The
 * first test opens its own XCB connections to two X displays named by environment variables and
 * asks whether each screen's selection has an owner. On the composited display it polls, because
 * the manager claims the selection late. On the offscreen platform, a value given to setAnswer
 * overrides isActive until it is cleared with nullopt. The last two tests check the flags
 * configureOverlayWindow sets, and where centredCard places a card.
 */
#include "Vorlix/overlays/OverlayCompositing.h"
#include "Vorlix/overlays/OverlayWindow.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

namespace vorlix {
namespace {

// A connection of our own to one of the test services' X displays.
struct X11Display {
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;

    // xcb_connect writes the screen it chose into screenNumber. It returns a connection object
    // even when it fails, so callers must check isOpen before using it.
    explicit X11Display(const QByteArray& name) { connection = xcb_connect(name.constData(), &screenNumber); }
    ~X11Display() { xcb_disconnect(connection); }
    // Copying is deleted so that only one object ever disconnects a given connection.
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;
    bool isOpen() const { return xcb_connection_has_error(connection) == 0; }
};

TEST(OverlayCompositing, AnX11DisplayCompositesOnlyWhileItsSelectionHasAnOwner) {
    const QByteArray plainName = qgetenv("DISPLAY");
    const QByteArray compositedName = qgetenv("VORLIX_COMPOSITED_DISPLAY");
    ASSERT_FALSE(plainName.isEmpty() || compositedName.isEmpty())
        << "run under the test services (scripts/test-services.sh): they start both displays";

    const X11Display plain(plainName);
    ASSERT_TRUE(plain.isOpen()) << plainName.constData();
    // The plain display runs no compositing manager, so nothing should own its selection.
    EXPECT_FALSE(OverlayCompositing::x11SelectionHasOwner(plain.connection, plain.screenNumber));

    const X11Display composited(compositedName);
    ASSERT_TRUE(composited.isOpen()) << compositedName.constData();
    // The compositing manager claims its selection a moment after it starts.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return OverlayCompositing::x11SelectionHasOwner(composited.connection, composited.screenNumber);
        },
        5000));
    // Another screen number is another selection, which nobody owns.
    EXPECT_FALSE(
        OverlayCompositing::x11SelectionHasOwner(composited.connection, composited.screenNumber + 1));
}

TEST(OverlayCompositing, TheOffscreenPlatformCompositesUnlessToldOtherwise) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        GTEST_SKIP() << "asks the real display";
    }
    EXPECT_TRUE(OverlayCompositing::isActive());
    OverlayCompositing::setAnswer(false);
    EXPECT_FALSE(OverlayCompositing::isActive());
    OverlayCompositing::setAnswer(true);
    EXPECT_TRUE(OverlayCompositing::isActive());
    // Clearing the override falls back to the platform's own answer, which is compositing on
    // offscreen.
    OverlayCompositing::setAnswer(std::nullopt);
    EXPECT_TRUE(OverlayCompositing::isActive());
}

TEST(OverlayWindow, IsAClickThroughWindowAboveEverythingThatNeverTakesFocus) {
    for (const bool translucent : {true, false}) {
        SCOPED_TRACE(translucent);
        QWidget window;
        configureOverlayWindow(window, translucent);
        EXPECT_TRUE(window.isWindow());
        EXPECT_EQ(window.windowType(), Qt::Tool);
        const Qt::WindowFlags flags = window.windowFlags();
        for (const Qt::WindowType flag :
             {Qt::WindowStaysOnTopHint, Qt::FramelessWindowHint, Qt::WindowTransparentForInput,
              Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint, Qt::NoDropShadowWindowHint}) {
            EXPECT_TRUE(flags.testFlag(flag)) << "window flag " << Qt::WindowFlags(flag).toInt();
        }
        EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(window.testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_FALSE(window.testAttribute(Qt::WA_QuitOnClose));
        EXPECT_EQ(window.focusPolicy(), Qt::NoFocus);
        // Translucency is the only setting that differs between the two passes of the loop.
        EXPECT_EQ(window.testAttribute(Qt::WA_TranslucentBackground), translucent);
    }
}

TEST(OverlayWindow, ACardSitsInTheMiddleOfItsDisplayAndNeverOutgrowsIt) {
    const struct {
        QRect display;
        QSize size;
        QRect card;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), QSize(600, 500), QRect(660, 290, 600, 500)},
        {QRect(1920, 0, 1280, 800), QSize(600, 500), QRect(2260, 150, 600, 500)},
        {QRect(0, 0, 1921, 1081), QSize(600, 500), QRect(660, 290, 600, 500)},
        {QRect(0, 0, 800, 600), QSize(1000, 700), QRect(0, 0, 800, 600)},
        {QRect(-1280, -200, 1280, 1024), QSize(400, 270), QRect(-840, 177, 400, 270)},
    };
    // For example, 1920x1080 with 600x500 gives x = (1920-600)/2 = 660 and y = 290. A 1921-wide
    // display gives the same 660, because odd halves round down. A card larger than its display is
    // shrunk to fill it. An offset display adds its origin: -1280 + 440 = -840.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.display.x());
        EXPECT_EQ(centredCard(testCase.display, testCase.size), testCase.card);
    }
}

} // namespace
} // namespace vorlix
