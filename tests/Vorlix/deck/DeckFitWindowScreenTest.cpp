// The built desk's window on displays of a laptop's and a small screen's size: with the
// column scrolled to its end by the mouse wheel, the header's PLAY and the footer's engine
// badge are still on screen. And the window that setup hands over grows to the deck's size.
#include "Vorlix/deck/DeckFixture.h"
#include "Vorlix/deck/DeskProcess.h"

#include "Vorlix/deck/DeckFooter.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/TransportButton.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/library/YtDlpLocator.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace vorlix {
namespace {

// Where PLAY and the engine badge lie in a deck of `size` scrolled to its end, laid out by
// the same deck in this process (it shares the display's fonts), and whether its column
// scrolls sideways.
struct DeckLayout {
    explicit DeckLayout(QSize size) {
        test::DeckFixture fixture;
        fixture.show(size);
        fixture.scrollToEnd();
        const auto place = [&](const QWidget* widget) {
            return QRect(widget->mapTo(fixture.deck.get(), QPoint(0, 0)), widget->size());
        };
        deck = fixture.deck->size();
        play = place(fixture.deck->neonHeader()->transportButton());
        badge = place(fixture.deck->neonFooter()->engineBadge());
        sideways = fixture.deck->sectionColumn()->horizontalScrollBar()->isVisible();
    }
    QSize deck;
    QRect play;
    QRect badge;
    bool sideways = false;
};

bool near(const QColor& colour, const QColor& expected, int tolerance) {
    return std::abs(colour.red() - expected.red()) <= tolerance &&
           std::abs(colour.green() - expected.green()) <= tolerance &&
           std::abs(colour.blue() - expected.blue()) <= tolerance;
}

// Bright cyan text pixels inside `area` of `image`.
int cyanTextPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.blue() > 120 && colour.green() > 100 && colour.red() < 100 ? 1 : 0;
        }
    }
    return count;
}

using DeckFitWindow = test::DeskWindowTest;

TEST_F(DeckFitWindow, HeaderAndFooterStayOnScreenWhileTheColumnScrollsToItsEnd) {
    for (const QSize display : {QSize(1366, 768), QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(testing::Message() << display.width() << " × " << display.height());
        test::PrivateDisplay screen(display);
        ASSERT_TRUE(screen.started()) << "no display of that size";
        test::DeskProcess process;
        window = process.start();
        ASSERT_NE(window, 0u) << "no window titled Vorlix";

        const std::optional<QRect> geometry = test::windowGeometry(window);
        ASSERT_TRUE(geometry.has_value());
        EXPECT_TRUE(QRect(QPoint(0, 0), display).contains(*geometry))
            << "the window reaches past the display: " << geometry->x() << ", " << geometry->y() << ", "
            << geometry->width() << " × " << geometry->height();
        const DeckLayout layout(geometry->size());
        EXPECT_EQ(layout.deck, geometry->size()) << "the deck fills its window";
        EXPECT_EQ(layout.sideways, display.width() < VorlixDeckView::minimumWidth)
            << "the column scrolls sideways only on a display narrower than the deck";

        ASSERT_TRUE(test::scrollToEnd(window, geometry->size()));
        const QImage seen = test::waitForPicture(
            window,
            [&](const QImage& image) {
                const QPoint inPlay(layout.play.left() + 6, layout.play.center().y());
                return image.rect().contains(layout.play) && image.rect().contains(layout.badge) &&
                       near(image.pixelColor(inPlay), Color::named(NamedColor::cyan), 12) &&
                       cyanTextPixels(image, layout.badge) >= 10;
            },
            10000);
        seen.save(test::screenshotPath(
            QStringLiteral("deck-fit-%1x%2.png").arg(display.width()).arg(display.height())));
        ASSERT_FALSE(seen.isNull());
        EXPECT_TRUE(seen.rect().contains(layout.play)) << "PLAY lies outside the window";
        EXPECT_TRUE(seen.rect().contains(layout.badge)) << "the engine badge lies outside the window";
        EXPECT_TRUE(near(seen.pixelColor(layout.play.left() + 6, layout.play.center().y()),
                         Color::named(NamedColor::cyan), 12))
            << "no PLAY in the header";
        EXPECT_GE(cyanTextPixels(seen, layout.badge), 10) << "no engine badge in the footer";
        EXPECT_TRUE(process.closeAndQuit(window));
    }
}

TEST_F(DeckFitWindow, TheWindowSetupHandsOverGrowsToTheDeck) {
    // A yt-dlp that only the login shell finds: the root view's check misses it, so setup
    // shows, finds it and hands over by itself.
    desk.setupSeen = false;
    const QString tools = desk.home.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    ASSERT_TRUE(test::writeExecutable(tools + QStringLiteral("/yt-dlp")));
    QFile profile(desk.home.filePath(QStringLiteral(".bash_profile")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("export PATH=\"$HOME/tools:$PATH\"\n");
    profile.close();
    for (const QString& place : ytDlpSearchPaths(desk.home.path())) {
        if (isExecutableFile(place)) {
            desk.hidden << place;
        }
    }
    const ::testing::AssertionResult started = startDesk();
    if (!started && !desk.hidden.isEmpty() && desk.process.state() == QProcess::NotRunning) {
        GTEST_SKIP() << "yt-dlp is installed here and no private mount namespace could hide it";
    }
    ASSERT_TRUE(started);
    const std::optional<QSize> first = test::windowSize(window);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, QSize(1100, 860)) << "setup opens at the window's default size";

    const QSize deck(VorlixDeckView::minimumWidth, VorlixDeckView::minimumHeight);
    std::optional<QSize> handedOver;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            handedOver = test::windowSize(window);
            return handedOver == deck;
        },
        20000))
        << "the window stayed " << (handedOver ? handedOver->width() : 0) << " × "
        << (handedOver ? handedOver->height() : 0);
    EXPECT_TRUE(desk.closeAndQuit(window));
}

} // namespace
} // namespace vorlix
