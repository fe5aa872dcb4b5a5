/*
 * Renders the showcase window offscreen and checks its pixels. The fixture clears stored
 * preferences, pins the manual clock's wall time, builds the showcase, takes ownership of its
 * window and shows it at 560 by 1500. Each test maps a component's own rectangle into window
 * coordinates with inWindow, then compares mean colour or lightness there. It compares either
 * against the bare gradient rendered alone or against a second rendering made after switching
 * tabs. Every rendering is also saved as a picture for people to look at.
 */
#include "SharedUI/AppLaunchContainer.h"
#include "SharedUI/MenuComponents.h"
#include "SharedUI/ModernCardView.h"

#include "SharedUI/support/ManualAnimationClock.h"
#include "SharedUI/support/Pictures.h"
#include "SharedUI/support/Showcase.h"

#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

using test::averageColour;
using test::lightness;

// The showcase host on the offscreen platform at a fixed size and a fixed time of day.
class ShowcaseWindow : public testing::Test {
  protected:
    std::shared_ptr<test::ManualAnimationClock> clock = std::make_shared<test::ManualAnimationClock>();
    test::Showcase showcase;
    std::unique_ptr<AppLaunchContainer> window;

    void SetUp() override {
        // Clears the "appPreferences" entry before the window is built, so each test starts from
        // the same stored state.
        SharedCore::StorageManager::shared().remove(QStringLiteral("appPreferences"));
        clock->setReferenceDate(789'000'000.0);
        showcase = test::buildShowcase(clock);
        // Takes ownership of the window that buildShowcase allocates with new, so it is deleted
        // after each test.
        window.reset(showcase.window);
        window->resize(560, 1500);
        window->show();
    }
    // Moves a rectangle from the widget's own coordinates into window coordinates by mapping its
    // top-left corner and keeping its size, with both rounded to whole pixels. For example, a
    // rectangle at (10.4, 5.6) in a widget placed at (100, 200) starts at (110, 206).
    QRect inWindow(const QWidget* widget, const QRectF& rect) const {
        return QRect(widget->mapTo(window.get(), rect.topLeft().toPoint()), rect.size().toSize());
    }
};

TEST_F(ShowcaseWindow, EveryComponentShowsInTheControlTab) {
    const QImage picture = test::renderWidget(*window);
    test::savePicture(picture, "showcase-control");

    // The card over the moving gradient: its border is a bright line along its top edge, and
    // its fill lifts it above the bare gradient beneath.
    const QRect card = inWindow(showcase.card, showcase.card->cardRect());
    // A one-pixel strip along the card's top row, inset 60 pixels at each end to keep the corners
    // out of it. The same strip 3 rows lower lies inside the card and is the comparison.
    const QRect topEdge(card.left() + 60, card.top(), card.width() - 120, 1);
    const QRect belowEdge = topEdge.translated(0, 3);
    EXPECT_GT(lightness(averageColour(picture, topEdge)), lightness(averageColour(picture, belowEdge)) + 12)
        << "the card's border";

    // Renders the gradient by itself, with its window background but without children, to get the
    // colours the card covers.
    QImage bare(showcase.background->size(), QImage::Format_ARGB32_Premultiplied);
    showcase.background->render(&bare, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // Subtracting the background's offset in the window moves the card into the background's
    // coordinates. The patch lies 30 pixels in from the card's right edge and 20 down from its
    // top, and is shifted back by the same offset to sample the full rendering.
    const QRect cardOnBackground = card.translated(-showcase.background->mapTo(window.get(), QPoint()));
    const QRect patch(cardOnBackground.right() - 30, cardOnBackground.top() + 20, 20, 10);
    EXPECT_GT(lightness(averageColour(picture,
                                      patch.translated(showcase.background->mapTo(window.get(), QPoint())))),
              lightness(averageColour(bare, patch)) + 10)
        << "the card's white fill";

    // The opaque material card blurs the gradient and washes it lighter.
    const QRect material = inWindow(showcase.materialCard, showcase.materialCard->cardRect());
    // A 16 by 8 patch near the material card's top-left corner, compared with the same place on
    // the bare gradient.
    const QRect materialPatch(material.left() + 12, material.top() + 8, 16, 8);
    EXPECT_GT(lightness(averageColour(picture, materialPatch)),
              lightness(averageColour(
                  bare, materialPatch.translated(-showcase.background->mapTo(window.get(), QPoint())))) +
                  15)
        << "the card's material";

    // The badges' capsules in their own colours.
    const QColor expected[] = {StatusBadge::color(StatusBadge::Status::Active),
                               StatusBadge::color(StatusBadge::Status::Processing),
                               StatusBadge::color(StatusBadge::Status::Warning)};
    // ASSERT stops the test here if the count is wrong, because the loop indexes exactly three
    // badges.
    ASSERT_EQ(showcase.badges.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        StatusBadge* badge = showcase.badges.at(i);
        const QRect text = inWindow(badge, badge->textRect());
        // Keeps the pixel with the largest saturation times value in the text area; black scores
        // zero, so any coloured pixel replaces it. That pixel's hue must lie within 12 degrees of
        // the status colour.
        QColor strongest(Qt::black);
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (pixel.saturation() * pixel.value() > strongest.saturation() * strongest.value()) {
                    strongest = pixel;
                }
            }
        }
        EXPECT_NEAR(strongest.hue(), expected[i].hue(), 12);
        EXPECT_GT(strongest.saturation(), 120);
    }

    // The tray popover's panel in the window colour, the red badge of the second icon.
    const QRect panel = inWindow(showcase.popover, showcase.popover->panelRect());
    // Compared for exact equality, so any tint or blending over the panel near its bottom fails
    // the check.
    EXPECT_EQ(picture.pixelColor(panel.center().x(), panel.bottom() - 4),
              test::showcasePalette().color(QPalette::Window));
    const QRect badge = inWindow(showcase.icons.at(1), showcase.icons.at(1)->badgeRect());
    // Shrinking the badge by one pixel on each side keeps antialiased edges out of the mean. Red
    // above 170 with green below 140 identifies a red badge.
    const QColor badgeColour = averageColour(picture, badge.adjusted(1, 1, -1, -1));
    EXPECT_GT(badgeColour.red(), 170);
    EXPECT_LT(badgeColour.green(), 140);
}

TEST_F(ShowcaseWindow, TheSelectedTabStandsOut) {
    QTabBar* bar = window->tabs()->tabBar();
    // Mean colour of one tab in a given rendering, moved into window coordinates and inset by 4
    // pixels horizontally and 2 vertically.
    const auto tabColour = [&](const QImage& picture, int tab) {
        const QRect rect = bar->tabRect(tab);
        return averageColour(
            picture, QRect(bar->mapTo(window.get(), rect.topLeft()), rect.size()).adjusted(4, 2, -4, -2));
    };
    // One rendering on the tab shown at start and one after switching to Settings, so each tab is
    // measured both chosen and not chosen.
    const QImage onControl = test::renderWidget(*window);
    window->tabs()->setCurrentIndex(AppLaunchContainer::SettingsTab);
    const QImage onSettings = test::renderWidget(*window);
    test::savePicture(onSettings, "showcase-settings");

    const double controlWhenChosen = lightness(tabColour(onControl, 0));
    const double controlWhenNot = lightness(tabColour(onSettings, 0));
    const double settingsWhenChosen = lightness(tabColour(onSettings, 1));
    const double settingsWhenNot = lightness(tabColour(onControl, 1));
    // Each tab must change lightness by more than 4 between its two states. A positive product
    // means both changes have the same sign: +10 and +6 pass, while +10 and −6 fail.
    EXPECT_GT(std::abs(controlWhenChosen - controlWhenNot), 4);
    EXPECT_GT(std::abs(settingsWhenChosen - settingsWhenNot), 4);
    EXPECT_GT((controlWhenChosen - controlWhenNot) * (settingsWhenChosen - settingsWhenNot), 0)
        << "the chosen tab is drawn the same way whichever it is";

    // The Settings tab shows the form's controls.
    const QRect form =
        QRect(window->settingsForm()->mapTo(window.get(), QPoint()), window->settingsForm()->size());
    // Checked after the switch, since the form counts as visible only while its page is the
    // current one.
    EXPECT_TRUE(window->settingsForm()->isVisible());
    EXPECT_GT(form.height(), 150);
}

} // namespace
} // namespace SharedUI
