#include "Vorlix/overlays/VorlixOverlayPresenter.h"

#include "Vorlix/overlays/OverlayCompositing.h"

#include "Vorlix/support/ManualAnimationDriver.h"
#include "Vorlix/support/ManualClock.h"
#include "Vorlix/support/TwoScreenPlatform.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace vorlix {
namespace {

using test::spinEventLoop;
using test::waitUntil;

// Two displays of different sizes side by side (see TwoScreenPlatform).
const test::TwoScreenPlatform twoScreenPlatform;

constexpr quint64 milliseconds = 1'000'000;

VorlixOverlayPresenter& presenter() {
    return VorlixOverlayPresenter::shared();
}

bool allWindows(const std::function<bool(VorlixPerformModeOverlayView*)>& holds) {
    const auto windows = presenter().windows();
    return !windows.isEmpty() && std::all_of(windows.begin(), windows.end(), holds);
}
bool allAtOpacity(double opacity) {
    return allWindows([opacity](VorlixPerformModeOverlayView* window) {
        return window->isVisible() && window->windowOpacity() == opacity;
    });
}
// Every overlay window of the process, shown or kept hidden for later.
QList<VorlixPerformModeOverlayView*> overlayWindows() {
    QList<VorlixPerformModeOverlayView*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = qobject_cast<VorlixPerformModeOverlayView*>(widget)) {
            found.push_back(overlay);
        }
    }
    return found;
}
int visibleOverlayCount() {
    const auto windows = overlayWindows();
    return static_cast<int>(
        std::count_if(windows.begin(), windows.end(), [](QWidget* window) { return window->isVisible(); }));
}

// The offscreen platform can neither fade, restack nor shape a window and says so at every step;
// the widgets still keep the opacity they are given, which is what these tests read.
QtMessageHandler previousMessageHandler = nullptr;
void dropOffscreenLimitations(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support setting window opacity") ||
        message == QLatin1String("This plugin does not support raise()") ||
        message == QLatin1String("This plugin does not support setting window masks")) {
        return;
    }
    if (previousMessageHandler != nullptr) {
        previousMessageHandler(type, context, message);
    }
}

// Time moves only when a test moves it: the hold on a hand-moved clock, the fades on
// hand-moved animation frames, so every timing is checked to the millisecond on both sides
// and a busy machine's scheduler can neither end a flash early nor make it late.
class OverlayPresenterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        previousMessageHandler = qInstallMessageHandler(dropOffscreenLimitations);
    }
    static void TearDownTestSuite() { qInstallMessageHandler(previousMessageHandler); }
    void SetUp() override {
        presenter().setClock(clock);
        settle();
    }
    void TearDown() override {
        presenter().setScreenSource({});
        OverlayCompositing::setAnswer(std::nullopt);
        settle();
        presenter().setClock(nullptr);
    }
    // Moves the hold's clock and the fades on together, a millisecond at a time, the fades
    // first: a fade-out that a hold's end starts then runs from the very millisecond the hold ended.
    void advance(int milliseconds) {
        clock->advance(0.0);
        for (int step = 0; step < milliseconds; ++step) {
            animations.advanceBy(1);
            ++elapsedMilliseconds_;
            // Set from the count each time, so no rounding piles up over the steps.
            clock->advance(clockStart_ + elapsedMilliseconds_ / 1000.0 - clock->mediaTime());
        }
    }
    // Hands the presenter `next`, which advance() moves from then on. The clock before lives
    // until the presenter has dropped the timer it made.
    void useClock(std::shared_ptr<test::ManualClock> next) {
        presenter().setClock(next);
        clock = std::move(next);
        clockStart_ = clock->mediaTime();
        elapsedMilliseconds_ = 0;
    }
    // The clock jumps `seconds` at once, as after the machine slept; advance() goes on from there.
    void jumpClock(double seconds) {
        clockStart_ += seconds;
        clock->advance(seconds);
    }
    void settle() {
        presenter().dismissAll();
        advance(200);
        ASSERT_FALSE(presenter().isShowing());
        ASSERT_EQ(visibleOverlayCount(), 0);
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    test::ManualAnimationDriver animations{test::ManualAnimationDriver::KeepRunning{}};

  private:
    double clockStart_ = clock->mediaTime();
    int elapsedMilliseconds_ = 0;
};

TEST_F(OverlayPresenterTest, CoversEveryScreenWithAnOnTopClickThroughWindowThatNeverTakesFocus) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        ASSERT_EQ(screens.size(), 2) << "the test platform configures two displays";
    }
    // The window the performer types into keeps the keyboard through every flash.
    QWidget deck;
    deck.setGeometry(100, 100, 400, 300);
    deck.show();
    deck.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &deck; }, 20000));

    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    spinEventLoop(50);

    const auto windows = presenter().windows();
    ASSERT_EQ(windows.size(), screens.size());
    for (qsizetype index = 0; index < windows.size(); ++index) {
        SCOPED_TRACE(index);
        VorlixPerformModeOverlayView* window = windows[index];
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->screen(), screens[index]);
        EXPECT_EQ(window->geometry(), screens[index]->geometry());
        const Qt::WindowFlags flags = window->windowFlags();
        for (const Qt::WindowType flag :
             {Qt::WindowStaysOnTopHint, Qt::FramelessWindowHint, Qt::WindowTransparentForInput,
              Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint, Qt::NoDropShadowWindowHint}) {
            EXPECT_TRUE(flags.testFlag(flag)) << "window flag " << Qt::WindowFlags(flag).toInt();
        }
        EXPECT_EQ(window->windowType(), Qt::Tool);
        EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(window->focusPolicy(), Qt::NoFocus);
    }
    // The offscreen platform hands focus to every window it shows, whatever its flags;
    // real window systems honour them.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_EQ(QApplication::activeWindow(), &deck);
    }
}

TEST_F(OverlayPresenterTest, EveryFlashHandsItsValuesToTheViewsAndAnnouncesThem) {
    struct Announced {
        QString title;
        QString subtitle;
        double meter;
        QString keyCaption;
    };
    std::vector<Announced> announced;
    const auto connection =
        QObject::connect(&presenter(), &VorlixOverlayPresenter::flashed,
                         [&](QString title, QString subtitle, double meter, QString keyCaption) {
                             announced.push_back({title, subtitle, meter, keyCaption});
                         });

    presenter().flash(QStringLiteral("TEMPO ↑"), QStringLiteral("121.0 BPM"), 1.7, QStringLiteral("Ctrl+↑"));
    presenter().flash(QStringLiteral("STOP"), QStringLiteral("All players"), -0.5);
    QObject::disconnect(connection);

    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].title, QStringLiteral("TEMPO ↑"));
    EXPECT_EQ(announced[0].subtitle, QStringLiteral("121.0 BPM"));
    EXPECT_EQ(announced[0].meter, 1.7);
    EXPECT_EQ(announced[0].keyCaption, QStringLiteral("Ctrl+↑"));
    EXPECT_EQ(announced[1].title, QStringLiteral("STOP"));
    EXPECT_EQ(announced[1].keyCaption, QString());

    const auto& last = presenter().lastFlash();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->title, QStringLiteral("STOP"));
    EXPECT_EQ(last->subtitle, QStringLiteral("All players"));
    EXPECT_EQ(last->meter, -0.5);
    EXPECT_EQ(last->keyCaption, QString());
    EXPECT_EQ(last->holdNanoseconds, 1'180'000'000u);

    // The views get the values as given; they clamp the meter only for drawing.
    ASSERT_FALSE(presenter().windows().isEmpty());
    for (VorlixPerformModeOverlayView* window : presenter().windows()) {
        EXPECT_EQ(window->title(), QStringLiteral("STOP"));
        EXPECT_EQ(window->subtitle(), QStringLiteral("All players"));
        EXPECT_EQ(window->meter(), -0.5);
        EXPECT_EQ(window->keyCaption(), QString());
    }
}

TEST_F(OverlayPresenterTest, FadesInHoldsFromTheCallThenFadesOutAndHides) {
    presenter().flash(QStringLiteral("PAD · SNARE"), QStringLiteral("KIT 1"), 0.5, QStringLiteral("2"),
                      600 * milliseconds);
    const auto shown = presenter().windows();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(allAtOpacity(0.0));
    EXPECT_TRUE(presenter().isHidePending());

    // The fade-in takes 0.14 s, no less and no more.
    advance(139);
    EXPECT_TRUE(allWindows([](VorlixPerformModeOverlayView* window) {
        return window->windowOpacity() > 0.5 && window->windowOpacity() < 1.0;
    }));
    advance(1);
    EXPECT_TRUE(allAtOpacity(1.0));
    EXPECT_FALSE(presenter().isFadingOut());

    // The hold counts from the call.
    advance(600 - 140 - 1);
    EXPECT_TRUE(allAtOpacity(1.0));
    EXPECT_FALSE(presenter().isFadingOut());
    EXPECT_TRUE(presenter().isHidePending());
    advance(1);
    EXPECT_TRUE(presenter().isFadingOut());
    EXPECT_FALSE(presenter().isHidePending());
    EXPECT_EQ(presenter().fadingWindows(), shown);

    // The fade-out takes 0.2 s, then the windows hide.
    advance(100);
    for (VorlixPerformModeOverlayView* window : shown) {
        EXPECT_GT(window->windowOpacity(), 0.0);
        EXPECT_LT(window->windowOpacity(), 1.0);
    }
    advance(99);
    EXPECT_TRUE(presenter().isShowing());
    for (VorlixPerformModeOverlayView* window : shown) {
        EXPECT_TRUE(window->isVisible());
    }
    advance(1);
    EXPECT_FALSE(presenter().isShowing());
    EXPECT_FALSE(presenter().isHidePending());
    for (VorlixPerformModeOverlayView* window : shown) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->windowOpacity(), 0.0);
        EXPECT_FALSE(window->isAnimating()) << "waves keep redrawing in a hidden window";
    }
}

TEST_F(OverlayPresenterTest, ASecondFlashHalfASecondLaterReplacesTheFirstAtOnceAndOnlyItsHoldRuns) {
    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    const auto firstWindows = presenter().windows();
    advance(500);
    EXPECT_TRUE(allAtOpacity(1.0));

    presenter().flash(QStringLiteral("STOP"), QStringLiteral("All players"), 0.2, QStringLiteral("Space"));
    EXPECT_EQ(presenter().windows(), firstWindows);
    EXPECT_TRUE(allAtOpacity(0.0)) << "the second flash fades in from transparent";
    EXPECT_TRUE(allWindows([](VorlixPerformModeOverlayView* window) { return window->title() == "STOP"; }));

    // The first flash's hold would have ended 0.68 s after the second call.
    advance(680);
    EXPECT_TRUE(allAtOpacity(1.0));
    EXPECT_FALSE(presenter().isFadingOut());
    EXPECT_TRUE(presenter().isHidePending());

    // The second one's default hold of 1.18 s ends it, then its 0.2 s fade.
    advance(1180 - 680 - 1);
    EXPECT_TRUE(allAtOpacity(1.0));
    EXPECT_FALSE(presenter().isFadingOut());
    advance(1);
    EXPECT_TRUE(presenter().isFadingOut());
    advance(199);
    EXPECT_TRUE(presenter().isShowing());
    advance(1);
    EXPECT_FALSE(presenter().isShowing());
}

TEST_F(OverlayPresenterTest, KeyRepeatFlashesReuseTheWindowsAndEachRestartsTheFadeIn) {
    presenter().flash(QStringLiteral("TEMPO ↑"), QStringLiteral("120.0 BPM"), 0.5, QStringLiteral("↑"));
    const auto windows = presenter().windows();
    const qsizetype topLevelCount = QApplication::topLevelWidgets().size();

    // Thirty repeats outlast the hold of 600 ms, so only a restarted hold keeps the overlay up.
    for (int repeat = 0; repeat < 30; ++repeat) {
        SCOPED_TRACE(repeat);
        presenter().flash(QStringLiteral("TEMPO ↑"), QStringLiteral("12%1.0 BPM").arg(repeat % 10), 0.5,
                          QStringLiteral("↑"), 600 * milliseconds);
        ASSERT_EQ(presenter().windows(), windows);
        ASSERT_TRUE(allAtOpacity(0.0));
        advance(30);
        ASSERT_TRUE(allWindows([](VorlixPerformModeOverlayView* window) {
            return window->isVisible() && window->windowOpacity() > 0.0 && window->windowOpacity() < 1.0;
        }));
        ASSERT_FALSE(presenter().isFadingOut());
    }
    EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevelCount);

    // The last repeat's hold and fade-out end it.
    advance(600 - 30 - 1);
    EXPECT_FALSE(presenter().isFadingOut());
    advance(1);
    EXPECT_TRUE(presenter().isFadingOut());
    advance(200);
    EXPECT_FALSE(presenter().isShowing());
}

TEST_F(OverlayPresenterTest, DismissAllFadesOutAndTheCancelledHideNeverFires) {
    presenter().flash(QStringLiteral("PAD · CLAP"), QStringLiteral("KIT 1"), 0.5, QStringLiteral("3"),
                      400 * milliseconds);
    advance(50);
    const auto shown = presenter().windows();
    const double opacityAtDismiss = shown.front()->windowOpacity();
    presenter().dismissAll();
    EXPECT_FALSE(presenter().isHidePending());
    EXPECT_TRUE(presenter().isFadingOut());
    EXPECT_TRUE(presenter().isShowing());

    // The usual fade-out of 0.2 s, from where the fade-in got to, and not a moment longer.
    advance(100);
    EXPECT_LT(shown.front()->windowOpacity(), opacityAtDismiss);
    EXPECT_GT(shown.front()->windowOpacity(), 0.0);
    advance(99);
    EXPECT_TRUE(presenter().isShowing());
    advance(1);
    EXPECT_FALSE(presenter().isShowing());

    // Dismissing with nothing shown changes nothing.
    presenter().dismissAll();
    EXPECT_FALSE(presenter().isShowing());
    EXPECT_FALSE(presenter().isFadingOut());

    // A hide left running would fade this flash out 400 ms after the first one.
    presenter().flash(QStringLiteral("PAD · HAT"), QStringLiteral("KIT 1"), 0.5, QStringLiteral("4"),
                      3000 * milliseconds);
    advance(450);
    EXPECT_FALSE(presenter().isFadingOut());
    EXPECT_TRUE(allAtOpacity(1.0));
}

TEST_F(OverlayPresenterTest, HoldOfZeroFadesStraightOutAndHides) {
    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"), 0);
    const auto shown = presenter().windows();
    advance(0);
    EXPECT_TRUE(presenter().isFadingOut());
    EXPECT_TRUE(presenter().windows().isEmpty()) << "fading windows still count as the flash shown";
    EXPECT_EQ(presenter().fadingWindows(), shown);
    advance(199);
    EXPECT_TRUE(presenter().isShowing());
    advance(1);
    EXPECT_FALSE(presenter().isShowing());
    for (VorlixPerformModeOverlayView* window : shown) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->windowOpacity(), 0.0);
    }
}

// A hold that is not a whole number of milliseconds lasts to the next whole one: never 0,
// which would fade the flash straight out, and never much longer.
TEST_F(OverlayPresenterTest, AHoldOfAFractionOfAMillisecondLastsToTheNextWholeOne) {
    const struct {
        quint64 holdNanoseconds;
        int fadesAfterMilliseconds;
    } cases[] = {{1, 1}, {400'000, 1}, {999'999, 1}, {1'000'001, 2}, {1'180'400'000, 1181}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.holdNanoseconds << " ns");
        presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"),
                          row.holdNanoseconds);
        const auto shown = presenter().windows();
        advance(row.fadesAfterMilliseconds - 1);
        EXPECT_FALSE(presenter().isFadingOut());
        EXPECT_TRUE(presenter().isHidePending());
        advance(1);
        EXPECT_TRUE(presenter().isFadingOut());
        EXPECT_EQ(presenter().fadingWindows(), shown);
        advance(200);
        EXPECT_FALSE(presenter().isShowing());
    }
}

// The hold runs on the clock the presenter was given. Another clock, whatever it reads, ends a
// hold still running with the usual fade-out; the same clock jumping far ahead (the machine
// slept) ends it at its next turn, also with the usual fade-out. Either way the flash neither
// stays for good nor vanishes at once, and the next flash holds its whole time on the clock now
// in use.
TEST_F(OverlayPresenterTest, AClockChangedDuringTheHoldEndsItWithTheUsualFadeOut) {
    const auto clockReading = [](double offsetSeconds) {
        auto other = std::make_shared<test::ManualClock>();
        other->stall(offsetSeconds);
        return other;
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"another clock that reads 15 minutes earlier", [&] { useClock(clockReading(-900)); }},
        {"another clock that reads 2.5 hours later", [&] { useClock(clockReading(9000)); }},
        {"the same clock an hour later", [&] { jumpClock(3600); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
        const auto shown = presenter().windows();
        advance(300);
        ASSERT_TRUE(allAtOpacity(1.0));

        row.change();
        EXPECT_FALSE(presenter().isHidePending());
        EXPECT_TRUE(presenter().isFadingOut());
        EXPECT_EQ(presenter().fadingWindows(), shown);
        for (VorlixPerformModeOverlayView* window : shown) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->windowOpacity(), 1.0) << "the fade-out starts where the hold was";
        }
        advance(100);
        EXPECT_GT(shown.front()->windowOpacity(), 0.0);
        EXPECT_LT(shown.front()->windowOpacity(), 1.0);
        advance(99);
        EXPECT_TRUE(presenter().isShowing());
        advance(1);
        EXPECT_FALSE(presenter().isShowing());

        presenter().flash(QStringLiteral("STOP"), QStringLiteral("All players"), 0.2, QStringLiteral("Space"),
                          600 * milliseconds);
        advance(599);
        EXPECT_FALSE(presenter().isFadingOut());
        EXPECT_TRUE(allAtOpacity(1.0));
        advance(1);
        EXPECT_TRUE(presenter().isFadingOut());
        advance(200);
        EXPECT_FALSE(presenter().isShowing());
    }
}

TEST_F(OverlayPresenterTest, AFlashDuringTheFadeOutLetsTheOldOneFinishItsFadeUnderTheNewOne) {
    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"),
                      300 * milliseconds);
    advance(300);
    ASSERT_TRUE(presenter().isFadingOut());
    advance(20);
    const auto old = presenter().fadingWindows();
    ASSERT_FALSE(old.isEmpty());
    const double oldOpacity = old.front()->windowOpacity();
    ASSERT_GT(oldOpacity, 0.0);

    presenter().flash(QStringLiteral("PAD · SNARE"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("2"),
                      1000 * milliseconds);
    const auto fresh = presenter().windows();
    ASSERT_EQ(fresh.size(), old.size());
    for (VorlixPerformModeOverlayView* window : fresh) {
        EXPECT_FALSE(old.contains(window)) << "the new flash took over a window that was fading out";
        EXPECT_EQ(window->title(), QStringLiteral("PAD · SNARE"));
    }
    EXPECT_TRUE(allAtOpacity(0.0));
    // The old flash goes on fading, with its own texts, while the new one fades in.
    EXPECT_TRUE(presenter().isFadingOut());
    EXPECT_EQ(presenter().fadingWindows(), old);
    advance(50);
    EXPECT_LT(old.front()->windowOpacity(), oldOpacity);
    EXPECT_GT(old.front()->windowOpacity(), 0.0);
    for (VorlixPerformModeOverlayView* window : old) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->title(), QStringLiteral("PAD · KICK"));
    }

    // Its end, 0.2 s after it began, hides only its own windows.
    advance(200 - 20 - 50 - 1);
    EXPECT_TRUE(presenter().isFadingOut());
    advance(1);
    EXPECT_FALSE(presenter().isFadingOut());
    for (VorlixPerformModeOverlayView* window : old) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->windowOpacity(), 0.0);
    }
    EXPECT_TRUE(allAtOpacity(1.0));
    EXPECT_EQ(presenter().windows(), fresh);
    EXPECT_TRUE(presenter().isHidePending());

    // Windows are kept for later flashes, not made anew each time: after any number of
    // flashes over fades, a display has at most the shown, a fading and a spare window.
    for (int round = 0; round < 6; ++round) {
        presenter().flash(QStringLiteral("PAD · HAT"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("4"), 0);
        advance(0);
        ASSERT_TRUE(presenter().isFadingOut());
        advance(100);
    }
    EXPECT_LE(overlayWindows().size(), 3 * QGuiApplication::screens().size());
}

TEST_F(OverlayPresenterTest, WithNoScreenAFlashShowsNothingAndLeavesNoHidePending) {
    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    ASSERT_TRUE(presenter().isShowing());
    QPointer<VorlixPerformModeOverlayView> shown = presenter().windows().front();

    int announcements = 0;
    const auto connection =
        QObject::connect(&presenter(), &VorlixOverlayPresenter::flashed, [&] { ++announcements; });
    presenter().setScreenSource([] { return QList<QScreen*>(); });
    presenter().flash(QStringLiteral("STOP"), QStringLiteral("All players"), 0.2, QStringLiteral("Space"));
    QObject::disconnect(connection);

    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(presenter().windows().isEmpty());
    EXPECT_FALSE(presenter().isShowing());
    EXPECT_FALSE(presenter().isHidePending());
    EXPECT_TRUE(shown.isNull()) << "the previous flash must disappear at once";
    spinEventLoop(50);
    EXPECT_EQ(visibleOverlayCount(), 0);

    // Displays back: the next flash works as usual.
    presenter().setScreenSource({});
    presenter().flash(QStringLiteral("PLAY"), QStringLiteral("Deck A"), 0.8, QStringLiteral("Space"));
    EXPECT_EQ(presenter().windows().size(), QGuiApplication::screens().size());
    EXPECT_TRUE(presenter().isShowing());
    EXPECT_TRUE(presenter().isHidePending());
}

TEST_F(OverlayPresenterTest, WindowsFollowTheDisplaysOfEachFlash) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "needs two displays";
    }
    auto flashOn = [](const QList<QScreen*>& shown) {
        presenter().setScreenSource([shown] { return shown; });
        presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    };

    flashOn({screens[0]});
    ASSERT_EQ(presenter().windows().size(), 1);
    QPointer<VorlixPerformModeOverlayView> onFirst = presenter().windows()[0];
    EXPECT_EQ(onFirst->geometry(), screens[0]->geometry());

    // A display added: its window comes with the next flash; the other one is kept.
    flashOn({screens[0], screens[1]});
    ASSERT_EQ(presenter().windows().size(), 2);
    EXPECT_EQ(presenter().windows()[0], onFirst.data());
    QPointer<VorlixPerformModeOverlayView> onSecond = presenter().windows()[1];
    EXPECT_EQ(onSecond->geometry(), screens[1]->geometry());
    EXPECT_TRUE(onSecond->isVisible());

    // A display removed: its window is dropped.
    flashOn({screens[1]});
    ASSERT_EQ(presenter().windows().size(), 1);
    EXPECT_EQ(presenter().windows()[0], onSecond.data());
    EXPECT_TRUE(onFirst.isNull());
}

TEST_F(OverlayPresenterTest, WavesMoveOnlyWhileTheOverlayIsShown) {
    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    const auto shown = presenter().windows();
    EXPECT_TRUE(allWindows([](VorlixPerformModeOverlayView* window) { return window->isAnimating(); }));
    presenter().dismissAll();
    advance(200);
    ASSERT_FALSE(presenter().isShowing());
    for (VorlixPerformModeOverlayView* window : overlayWindows()) {
        EXPECT_FALSE(window->isAnimating());
    }
    EXPECT_FALSE(shown.isEmpty());
}

TEST_F(OverlayPresenterTest, WithoutACompositorEachDisplayGetsAnOpaqueCardAroundTheContentInItsMiddle) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    OverlayCompositing::setAnswer(false);
    presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
    const auto cards = presenter().windows();
    ASSERT_EQ(cards.size(), screens.size());
    for (qsizetype index = 0; index < cards.size(); ++index) {
        SCOPED_TRACE(index);
        VorlixPerformModeOverlayView* card = cards[index];
        const QRect display = screens[index]->geometry();
        EXPECT_EQ(card->backdrop(), VorlixPerformModeOverlayView::Backdrop::card);
        EXPECT_TRUE(card->isVisible());
        // Opaque, so nothing beneath is turned black; still above everything and click-through.
        EXPECT_FALSE(card->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
        // As large as its content and centred: most of the display stays as it was.
        const QRect frame = card->geometry();
        EXPECT_EQ(frame.size(), card->cardSize(display.size()));
        EXPECT_LE(std::abs(frame.center().x() - display.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - display.center().y()), 1);
        EXPECT_LE(frame.width(), display.width() / 2);
        EXPECT_LT(frame.height(), display.height());
        for (const auto& block : card->layout(QSizeF(frame.size()))) {
            EXPECT_TRUE(QRectF(card->rect()).contains(block.rect)) << block.text.toStdString();
        }
        // No dimming: the card's own colour is opaque, edge to edge.
        const QImage picture = card->grab().toImage();
        for (const QPoint point : {QPoint(frame.width() / 2, 3), QPoint(3, frame.height() / 2),
                                   QPoint(frame.width() - 4, frame.height() / 2)}) {
            EXPECT_EQ(picture.pixelColor(point).alpha(), 255) << point.x() << "," << point.y();
        }
    }

    // A longer title makes a wider card; the windows stay the same.
    const int narrowWidth = cards.front()->width();
    presenter().flash(QStringLiteral("EFFECT PRESET · CATHEDRAL"), QStringLiteral("Reverb 80 %"), 0.7,
                      QStringLiteral("Ctrl+3"));
    EXPECT_EQ(presenter().windows(), cards);
    EXPECT_GT(cards.front()->width(), narrowWidth);

    // A compositor comes back: full displays, dimmed, in windows made for that.
    OverlayCompositing::setAnswer(true);
    presenter().flash(QStringLiteral("STOP"), QStringLiteral("All players"), 0.2, QStringLiteral("Space"));
    const auto dimmed = presenter().windows();
    ASSERT_EQ(dimmed.size(), screens.size());
    for (qsizetype index = 0; index < dimmed.size(); ++index) {
        EXPECT_FALSE(cards.contains(dimmed[index]));
        EXPECT_EQ(dimmed[index]->backdrop(), VorlixPerformModeOverlayView::Backdrop::dimmedDisplay);
        EXPECT_TRUE(dimmed[index]->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(dimmed[index]->geometry(), screens[index]->geometry());
    }
    EXPECT_EQ(visibleOverlayCount(), screens.size()) << "the cards were left on screen";
}

TEST_F(OverlayPresenterTest, PreparedWindowsWaitHiddenAndTheFirstFlashTakesThem) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing);
        OverlayCompositing::setAnswer(compositing);
        // No display: every window goes, as in a fresh process.
        presenter().setScreenSource([] { return QList<QScreen*>(); });
        presenter().flash(QStringLiteral("STOP"), QStringLiteral("All players"), 0.2);
        presenter().setScreenSource({});
        ASSERT_TRUE(overlayWindows().isEmpty());

        presenter().prepare();
        const auto prepared = overlayWindows();
        ASSERT_EQ(prepared.size(), screens.size());
        for (VorlixPerformModeOverlayView* window : prepared) {
            EXPECT_FALSE(window->isVisible());
            EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Created))
                << "no window made in the window system";
            EXPECT_EQ(window->backdrop() == VorlixPerformModeOverlayView::Backdrop::dimmedDisplay,
                      compositing);
        }
        EXPECT_FALSE(presenter().isShowing());
        presenter().prepare();
        EXPECT_EQ(overlayWindows(), prepared) << "a second preparation made more windows";

        presenter().flash(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.7, QStringLiteral("1"));
        const auto shown = presenter().windows();
        EXPECT_EQ(QSet<VorlixPerformModeOverlayView*>(shown.begin(), shown.end()),
                  QSet<VorlixPerformModeOverlayView*>(prepared.begin(), prepared.end()));
        EXPECT_EQ(overlayWindows().size(), screens.size());
        settle();
    }
}

} // namespace
} // namespace vorlix
