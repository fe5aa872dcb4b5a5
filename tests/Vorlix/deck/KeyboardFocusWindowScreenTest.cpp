// The keys in the desk's real window, with XTest as a performer types: the link field lets
// the keyboard go again, and the open panel keeps its own keys while it is up.
#include "Vorlix/deck/DeskProcess.h"

#include <QImage>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace vorlix {
namespace {

using test::xdotool;

// Presses `key` in the deck and tells whether the kick was heard.
::testing::AssertionResult keyOnePlaysTheKick(test::MonitorRecorder& recorder, xcb_window_t window) {
    if (!recorder.start()) {
        return ::testing::AssertionFailure() << "the sink's monitor could not be recorded";
    }
    if (!xdotool({QStringLiteral("key"), QStringLiteral("1")})) {
        return ::testing::AssertionFailure() << "the key could not be sent to window " << window;
    }
    test::spinEventLoop(900);
    return test::heardTheKick(recorder.stop());
}

// A point on the padding of one of the deck's glass panels: their cards start 20 pixels in
// from the window's left edge, drawn a little lighter than the deck's background beside.
std::optional<QPoint> panelBackground(xcb_window_t window) {
    const QImage image = test::grabWindow(window);
    if (image.isNull()) {
        return std::nullopt;
    }
    const auto lighter = [&](int y) {
        const QColor card = image.pixelColor(24, y);
        const QColor deck = image.pixelColor(10, y);
        return card.red() + card.green() + card.blue() > deck.red() + deck.green() + deck.blue() + 6;
    };
    // The longest run of card rows; its middle.
    int bestTop = -1;
    int bestLength = 0;
    for (int y = 0; y < image.height();) {
        int length = 0;
        while (y + length < image.height() && lighter(y + length)) {
            ++length;
        }
        if (length > bestLength) {
            bestLength = length;
            bestTop = y;
        }
        y += std::max(length, 1);
    }
    if (bestLength < 40) {
        return std::nullopt;
    }
    return QPoint(28, bestTop + bestLength / 2);
}

// The visible windows titled `title`, waiting at most `timeoutMs` for one.
QStringList visibleWindows(const QString& title, int timeoutMs = 3000) {
    return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), title},
                   timeoutMs)
        .value_or(QString())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// How many flash cards the desk of process `pid` shows now: its windows that pass the window
// manager by (the deck and the open panel do not) and are mapped. Other tests' desks may
// flash on the same display at the same time; their windows carry other processes' ids.
int flashCardsShown(qint64 pid) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    int cards = 0;
    if (xcb_connection_has_error(connection) == 0) {
        const QByteArray pidName("_NET_WM_PID");
        xcb_intern_atom_reply_t* pidAtom = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(pidName.size()), pidName.constData()),
            nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        const int count = tree != nullptr ? xcb_query_tree_children_length(tree) : 0;
        const xcb_window_t* children = tree != nullptr ? xcb_query_tree_children(tree) : nullptr;
        for (int index = 0; pidAtom != nullptr && pidAtom->atom != XCB_ATOM_NONE && index < count; ++index) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[index]), nullptr);
            xcb_get_property_reply_t* owner = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, children[index], pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            const bool card = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              attributes->override_redirect != 0;
            const bool ours = owner != nullptr && xcb_get_property_value_length(owner) == 4 &&
                              *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) == pid;
            cards += card && ours ? 1 : 0;
            std::free(attributes);
            std::free(owner);
        }
        std::free(tree);
        std::free(pidAtom);
    }
    xcb_disconnect(connection);
    return cards;
}

using KeyboardFocusWindow = test::DeskWindowTest;

TEST_F(KeyboardFocusWindow, TheLinkFieldLetsTheKeysGoOnEscapeAndOnAClickElsewhere) {
    ASSERT_TRUE(startDesk());
    ASSERT_TRUE(keyOnePlaysTheKick(recorder, window)) << "the desk plays before the field has the keys";

    // Ctrl+Y puts the keys into the link field; typed letters go there, then Escape.
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("ctrl+y")));
    test::spinEventLoop(300);
    ASSERT_TRUE(xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("abc")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    test::spinEventLoop(300);
    EXPECT_TRUE(keyOnePlaysTheKick(recorder, window)) << "after Escape in the field";

    // Ctrl+Y again, then a click on a panel's background.
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("ctrl+y")));
    test::spinEventLoop(300);
    ASSERT_TRUE(xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("x")}));
    // The bubbles of the typed keys are let go first: one could cover the panel's edge.
    test::spinEventLoop(1200);
    const std::optional<QPoint> panel = panelBackground(window);
    ASSERT_TRUE(panel.has_value()) << "no glass panel found at the window's left";
    ASSERT_TRUE(test::clickAt(window, *panel));
    test::spinEventLoop(300);
    EXPECT_TRUE(keyOnePlaysTheKick(recorder, window))
        << "after a click at " << panel->x() << ", " << panel->y();

    ASSERT_TRUE(desk.closeAndQuit(window));
}

TEST_F(KeyboardFocusWindow, KeysTypedInTheOpenPanelStayInThePanel) {
    ASSERT_TRUE(startDesk());
    // Without the panel, ↓ lowers the master with a flash that is seen here.
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("Down")));
    ASSERT_TRUE(test::waitUntil([&] { return flashCardsShown(desk.process.processId()) > 0; }, 3000))
        << "no flash card seen for the desk's own down arrow";
    // Ctrl+A opens the panel; the flashes go first.
    ASSERT_TRUE(test::pressKeyIn(window, QStringLiteral("ctrl+a")));
    const QStringList panels = visibleWindows(QStringLiteral("^Open"), 10000);
    ASSERT_EQ(panels.size(), 1) << "no open panel";
    const auto panel = static_cast<xcb_window_t>(panels.front().toULong());
    ASSERT_TRUE(test::waitUntil([&] { return flashCardsShown(desk.process.processId()) == 0; }, 5000))
        << "the flashes stay up";

    // The file list takes the keys, as when the user clicks into it.
    const std::optional<QSize> size = test::windowSize(panel);
    ASSERT_TRUE(size.has_value());
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(panel)}));
    ASSERT_TRUE(test::clickAt(panel, QPoint(size->width() / 2, size->height() / 2)));
    test::spinEventLoop(300);

    // ↓ would lower the master with a flash, 5 would play the bass with one.
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    test::spinEventLoop(500);
    EXPECT_EQ(flashCardsShown(desk.process.processId()), 0) << "a flash answered the panel's down arrow";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("5")}));
    test::spinEventLoop(500);
    EXPECT_EQ(flashCardsShown(desk.process.processId()), 0) << "a flash answered the panel's 5";
    const audio::AudioBuffer heard = recorder.stop();
    EXPECT_LT(test::firstAbove(heard.channel(0), static_cast<std::size_t>(heard.frameCount()), 0.05f), 0)
        << "a pad played";

    // Closed, the panel gives the keys back.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(
        test::waitUntil([&] { return visibleWindows(QStringLiteral("^Open"), 300).isEmpty(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    EXPECT_TRUE(keyOnePlaysTheKick(recorder, window));

    ASSERT_TRUE(desk.closeAndQuit(window));
}

} // namespace
} // namespace vorlix
