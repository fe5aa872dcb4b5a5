/*
 * Tests two shared widgets. For the menu popover container it checks the layout of the header and
 * content, the close button, and that the panel is drawn shadowed in its palette's window colour.
 * For the menu bar icon view it checks the badge text and when a badge is shown, the icon tint
 * while active and inactive, and where the badge sits and how it is coloured. Pictures are
 * rendered with the test helpers, saved, and then sampled pixel by pixel.
 */
#include "SharedUI/MenuBarIconView.h"
#include "SharedUI/MenuPopoverContainer.h"
#include "SharedUI/SharedStyle.h"

#include "SharedUI/support/Pictures.h"

#include <QLabel>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

TEST(MenuPopoverContainer, FramesItsContentAt320WideUnderATitledHeader) {
    int builds = 0;
    int closes = 0;
    QWidget* built = nullptr;
    MenuPopoverContainer container(
        QStringLiteral("App <b>Settings</b>"), [&] { ++closes; },
        [&] {
            ++builds;
            auto content = std::make_unique<QWidget>();
            // Asks for more width than a popover has, and more height than a screen.
            content->setMinimumSize(900, 1400);
            built = content.get();
            return content;
        });
    container.adjustSize();
    container.show();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(container.content(), built);
    EXPECT_EQ(container.title(), QStringLiteral("App <b>Settings</b>"));
    // The width stays at panelWidth even though the content asks for 900.
    EXPECT_EQ(container.panelRect().width(), MenuPopoverContainer::panelWidth) << "whatever the content asks";
    EXPECT_GE(container.panelRect().height(), 1400) << "as tall as the content: no scrolling, no clipping";

    // Header, divider, content, top to bottom; the close button at the header's trailing edge.
    const QRect header = container.headerRect();
    EXPECT_EQ(header.width(), MenuPopoverContainer::panelWidth);
    EXPECT_LT(header.bottom(), built->mapTo(&container, QPoint()).y());
    const QRect close = container.closeButton()->geometry();
    // QRect right is inclusive, so with a header 320 wide and a padding of p the button ends at
    // 319 - p.
    EXPECT_EQ(close.right(), header.width() - 1 - Metrics::defaultPadding);

    // Each click calls the close callback once; the container does not hide itself.
    QTest::mouseClick(container.closeButton(), Qt::LeftButton);
    QTest::mouseClick(container.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 2) << "once per click";
    EXPECT_TRUE(container.isVisible()) << "closing is the host's business";
}

TEST(MenuPopoverContainer, AnEmptyTitleStillHasItsCloseButton) {
    MenuPopoverContainer container(
        QString(), [] {}, [] { return std::make_unique<QLabel>(QStringLiteral("x")); });
    container.adjustSize();
    container.show();
    EXPECT_TRUE(container.closeButton()->isVisible());
    EXPECT_EQ(container.closeButton()->geometry().right(),
              container.headerRect().width() - 1 - Metrics::defaultPadding);
}

TEST(MenuPopoverContainer, DrawsAShadowedPanelOfTheWindowColour) {
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    // Parented to host, which owns it and provides a light background to draw over.
    auto* container = new MenuPopoverContainer(
        QStringLiteral("App Settings"), [] {},
        [] {
            auto content = std::make_unique<QWidget>();
            content->setFixedHeight(120);
            return content;
        },
        &host);
    QPalette panel = container->palette();
    // A dark panel colour, far from the host's, so the pixel inside the panel can be compared
    // exactly.
    panel.setColor(QPalette::Window, QColor(40, 40, 48));
    container->setPalette(panel);
    container->adjustSize();
    host.resize(container->width() + 40, container->height() + 40);
    container->move(20, 20);
    const QImage picture = test::renderWidget(host);
    test::savePicture(picture, "popover-container");
    const QRectF shown = container->panelRect().translated(20, 20);
    const QColor inside = picture.pixelColor(shown.center().toPoint() + QPoint(0, 40));
    EXPECT_EQ(inside, QColor(40, 40, 48));
    // The host's background is 250, 250, 250 here, so a pixel darker than 245 just below the panel
    // shows the shadow.
    const QColor belowPanel =
        picture.pixelColor(static_cast<int>(shown.center().x()), static_cast<int>(shown.bottom()) + 8);
    EXPECT_LT(test::lightness(belowPanel), 245) << "the shadow falls below the panel";
}

TEST(MenuBarIconView, ShowsTheCountCappedAt99AndNothingForNone) {
    const struct {
        std::optional<qint64> badge;
        QString text;
    } cases[] = {{std::nullopt, ""}, {0, ""},     {-5, ""},     {1, "1"},
                 {99, "99"},         {100, "99"}, {5000, "99"}, {std::numeric_limits<qint64>::max(), "99"}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(MenuBarIconView::badgeText(testCase.badge), testCase.text);
        const MenuBarIconView view(QStringLiteral("bell.fill"), true, testCase.badge);
        // The badge rect is empty exactly when the text is empty.
        EXPECT_EQ(view.badgeRect().isEmpty(), testCase.text.isEmpty());
    }
}

TEST(MenuBarIconView, TintsTheIconOnlyWhileActive) {
    MenuBarIconView plain(QStringLiteral("bell.fill"));
    QPalette palette = plain.palette();
    palette.setColor(QPalette::Highlight, QColor(0, 100, 255));
    plain.setPalette(palette);
    // Without further arguments the view is active and takes the palette's Highlight as its tint.
    EXPECT_TRUE(plain.isActive());
    EXPECT_EQ(plain.iconColour(), QColor(0, 100, 255)) << "active and tinted with the accent by default";

    const MenuBarIconView custom(QStringLiteral("bell.fill"), true, std::nullopt, QColor(255, 0, 128));
    EXPECT_EQ(custom.iconColour(), QColor(255, 0, 128));
    // An inactive view ignores its custom tint and uses a translucent secondary colour instead.
    const MenuBarIconView inactive(QStringLiteral("bell.fill"), false, 3, QColor(255, 0, 128));
    EXPECT_NE(inactive.iconColour(), QColor(255, 0, 128));
    EXPECT_LT(inactive.iconColour().alphaF(), 1.0f) << "the secondary colour";
}

TEST(MenuBarIconView, TheBadgeOverhangsTheTopTrailingCornerInRedAndWhite) {
    MenuBarIconView view(QStringLiteral("bell.fill"), false, 7);
    view.resize(view.sizeHint());
    const QRectF icon = view.iconRect();
    const QRectF badge = view.badgeRect();
    EXPECT_EQ(icon.size(), QSizeF(22, 22));
    EXPECT_DOUBLE_EQ(badge.top(), icon.top() - MenuBarIconView::badgeOverhang);
    EXPECT_DOUBLE_EQ(badge.right(), icon.right() + MenuBarIconView::badgeOverhang);
    // The badge hangs outside the 22 by 22 icon, so it does not add to the layout size.
    EXPECT_EQ(view.layoutSize(), QSizeF(22, 22)) << "a small badge does not grow the layout";
    EXPECT_EQ(view.sizeHint(), QSize(28, 28));

    const QImage picture = test::renderWidget(view);
    test::savePicture(picture, "menu-bar-icon");
    int red = 0;
    int white = 0;
    // Clipped to the picture, since the badge may extend past the rendered area.
    const QRect pixels = badge.toAlignedRect().intersected(picture.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Counts strongly red pixels for the badge and near-white pixels for its text.
            red += pixel.red() > 200 && pixel.green() < 100 ? 1 : 0;
            white += pixel.red() > 230 && pixel.green() > 230 && pixel.blue() > 230 ? 1 : 0;
        }
    }
    // More than a third of the badge area must be red.
    EXPECT_GT(red, pixels.width() * pixels.height() / 3) << "red, also on an inactive icon";
    EXPECT_GT(white, 0) << "with white text";

    // With a two-digit badge the layout is still at least as wide as the icon.
    const MenuBarIconView wide(QStringLiteral("bell.fill"), true, 88);
    EXPECT_GE(wide.layoutSize().width(), 22);
}

} // namespace
} // namespace SharedUI
