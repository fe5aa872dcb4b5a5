#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/overlays/DiscoWindowManager.h"
#include "Vorlix/overlays/OverlayCompositing.h"
#include "Vorlix/support/ManualClock.h"
#include "Vorlix/support/TwoScreenPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vorlix;
using vorlix::test::ManualClock;

namespace {

const test::TwoScreenPlatform twoScreenPlatform;

// The shared manager on a hand-moved clock, closed before and after.
struct Disco {
    explicit Disco(bool composited = true) {
        manager.hideFullScreenDisco();
        manager.setClock(clock);
        OverlayCompositing::setAnswer(composited);
        visualizer.discoIntensity = 0.5;
    }
    ~Disco() {
        manager.hideFullScreenDisco();
        manager.setClock(nullptr);
        OverlayCompositing::setAnswer(std::nullopt);
        visualizer.discoIntensity = KeyboardVisualizerManager::initialIntensity;
    }
    // Opens the window as the F key does.
    void open() {
        manager.showFullScreenDisco();
        manager.setFullScreenDiscoOn(true);
    }

    DiscoWindowManager& manager = DiscoWindowManager::shared();
    KeyboardVisualizerManager& visualizer = KeyboardVisualizerManager::shared();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

double hueOf(const QColor& colour) {
    return colour.hsvHueF();
}

} // namespace

TEST(DiscoWindow, CoversThePrimaryDisplayClickThroughAndClosesItself) {
    ASSERT_GE(QGuiApplication::screens().size(), 2);
    Disco disco;
    disco.open();
    FullScreenDiscoView* window = disco.manager.discoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(window->geometry(), QRect(0, 0, 1920, 1080));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window->isActiveWindow());

    // A second opening while open changes nothing.
    disco.manager.showFullScreenDisco();
    EXPECT_EQ(disco.manager.discoWindow(), window);

    disco.clock->advance(9.99);
    EXPECT_NE(disco.manager.discoWindow(), nullptr);
    EXPECT_TRUE(disco.visualizer.isFullScreenDisco);
    disco.clock->advance(0.02);
    EXPECT_EQ(disco.manager.discoWindow(), nullptr);
    EXPECT_FALSE(disco.visualizer.isFullScreenDisco);
    EXPECT_EQ(disco.clock->activeTimerCount(), 0);
}

// The deck's window on the second display has the keyboard: the light opens there, judged
// by that display's own compositor.
TEST(DiscoWindow, OpensOnTheDisplayOfTheWindowWithTheKeyboard) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2);
    QScreen* second = screens.at(1);
    ASSERT_NE(second, QGuiApplication::primaryScreen());
    QWidget deck;
    deck.setScreen(second);
    deck.setGeometry(QRect(second->geometry().topLeft() + QPoint(100, 50), QSize(900, 700)));
    deck.show();
    deck.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&deck));
    ASSERT_EQ(QGuiApplication::focusWindow()->screen(), second);

    const struct {
        const char* name;
        bool firstComposited;
        bool secondComposited;
        QRect frame;
    } cases[] = {
        {"both composited", true, true, second->geometry()},
        // Half of its 1280 points would be narrower than the card's least width of 720.
        {"only the first composited", true, false, QRect(2200, 300, 720, 200)},
        {"only the second composited", false, true, second->geometry()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Disco disco;
        OverlayCompositing::setAnswer([&](const QScreen* screen) {
            return screen == second ? testCase.secondComposited : testCase.firstComposited;
        });
        disco.open();
        FullScreenDiscoView* window = disco.manager.discoWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->screen(), second);
        EXPECT_EQ(window->geometry(), testCase.frame);
        EXPECT_TRUE(second->geometry().contains(window->geometry()));
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), testCase.secondComposited);
        // The keyboard stays with the deck, so F and Esc still reach the shortcuts.
        EXPECT_EQ(QGuiApplication::focusWindow(), deck.windowHandle());
    }
}

TEST(DiscoWindow, AnEarlierOpeningsAutoHideNeverClosesALaterOne) {
    Disco disco;
    disco.open();
    disco.clock->advance(4.0);
    disco.manager.hideFullScreenDisco();
    EXPECT_EQ(disco.manager.discoWindow(), nullptr);
    EXPECT_FALSE(disco.visualizer.isFullScreenDisco);
    disco.clock->advance(2.0);
    disco.open();
    // 10 s after the first opening: the second one stays.
    disco.clock->advance(4.01);
    EXPECT_NE(disco.manager.discoWindow(), nullptr);
    EXPECT_TRUE(disco.visualizer.isFullScreenDisco);
    // 10 s after its own opening it goes.
    disco.clock->advance(5.98);
    EXPECT_NE(disco.manager.discoWindow(), nullptr);
    disco.clock->advance(0.02);
    EXPECT_EQ(disco.manager.discoWindow(), nullptr);

    // Closing with nothing open only clears the flag.
    disco.visualizer.isFullScreenDisco = true;
    disco.manager.hideFullScreenDisco();
    EXPECT_FALSE(disco.visualizer.isFullScreenDisco);
}

TEST(DiscoWindow, WithoutACompositorTheLightIsAnOpaqueCardCentred) {
    Disco disco(false);
    disco.open();
    FullScreenDiscoView* window = disco.manager.discoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(480, 405, 960, 270));
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));

    // A narrow display keeps a readable card; no display at all falls back to 1920 × 1080.
    EXPECT_EQ(DiscoWindowManager::windowFrame(nullptr, true), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(DiscoWindowManager::windowFrame(nullptr, false).size(), QSize(960, 270));
}

TEST(DiscoWindow, HueClockRunsWhileShownAtTheIntensitysSpeed) {
    Disco disco;
    disco.open();
    FullScreenDiscoView* window = disco.manager.discoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isAnimating());
    EXPECT_EQ(window->hue(), 0.0);
    disco.clock->advance(0.15);
    EXPECT_NEAR(window->hue(), 0.015, 1e-12);
    // A new intensity counts from the next tick.
    disco.visualizer.discoIntensity = 1.0;
    disco.clock->advance(0.05);
    EXPECT_NEAR(window->hue(), 0.025, 1e-12);

    EXPECT_NEAR(FullScreenDiscoView::nextHue(0.998, 0.5), 0.003, 1e-12);
    EXPECT_NEAR(FullScreenDiscoView::nextHue(0.5, 0.1), 0.501, 1e-12);

    // Closing the window ends its clock.
    disco.manager.hideFullScreenDisco();
    EXPECT_EQ(disco.clock->activeTimerCount(), 0);
    // Each opening starts from hue 0 again.
    disco.open();
    EXPECT_EQ(disco.manager.discoWindow()->hue(), 0.0);
}

TEST(DiscoWindow, WashLightAndHelpAreWhereTheyBelong) {
    // The wash's last stop takes the hue + 0.8 unreduced (1.3 at hue 0.5) at a fifth of the brightness.
    const QGradientStops stops = FullScreenDiscoView::washStops(0.5);
    ASSERT_EQ(stops.size(), 5);
    EXPECT_EQ(stops.back().first, 1.0);
    EXPECT_NEAR(hueOf(stops.back().second), 0.3, 0.01);
    EXPECT_NEAR(stops.back().second.valueF(), 0.2, 0.01);
    EXPECT_NEAR(hueOf(stops.front().second), 0.5, 0.01);

    // On 1920 × 1080 the light's frame is 1152 wide, so its diameter is the height.
    const QRectF light = FullScreenDiscoView::lightCircle(QSizeF(1920, 1080), 0.0);
    EXPECT_DOUBLE_EQ(light.width(), 1080.0);
    EXPECT_EQ(light.center(), QPointF(960, 540 + 50));

    Disco disco;
    FullScreenDiscoView view(disco.clock);
    view.resize(400, 300);
    const QImage picture = view.grab().toImage();
    picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("disco-window.png")));
    // The middle: red of hue 0 under the light's cyan at 0.3.
    const QColor middle = picture.pixelColor(200, 150);
    EXPECT_NEAR(middle.red(), 178, 12);
    EXPECT_NEAR(middle.green(), 76, 12);
    EXPECT_NEAR(middle.blue(), 76, 12);
    // The corners are far out in the wash, where it is dark.
    EXPECT_LT(picture.pixelColor(2, 2).valueF(), 0.45);
    EXPECT_EQ(view.helpLines().size(), 3);
    EXPECT_TRUE(view.helpLines()[0].contains(QStringLiteral("FULL SCREEN DISCO MODE")));
}
