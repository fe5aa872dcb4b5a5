/*
 * Tests for ModernCardView, a card that builds its content once from a factory and paints
 * material, gradient fill and border layers inside a shadow margin. CardOnFlatColour places the
 * card's 200 × 120 body at (60, 60) on a host of one flat colour, growing the card's geometry by
 * its shadowMargins so that only the body lands there. The checks render the whole host and
 * compare averaged lightness or colour of small rectangles inside, along and outside the body. The
 * material's caching is tested over a MeshGradientBackground driven by a manual clock.
 */
#include "SharedUI/ModernCardView.h"

#include "SharedUI/support/ManualAnimationClock.h"
#include "SharedUI/support/Pictures.h"

#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

using Layer = ModernCardView::Layer;
using test::averageColour;
using test::lightness;

// A flat parent of one colour with one card of 200 × 120 points on it.
struct CardOnFlatColour {
    QWidget host;
    ModernCardView* card = nullptr;

    CardOnFlatColour(const ModernCardView::Options& options, const QColor& colour) {
        host.resize(320, 240);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, colour);
        host.setPalette(palette);
        // Without autoFillBackground the palette's Window colour would not be painted, and the
        // card would have no flat backdrop to show.
        host.setAutoFillBackground(true);
        // The card is given the host as its parent, so the host owns and deletes it.
        card = new ModernCardView(
            options, [] { return std::make_unique<QWidget>(); }, &host);
        // The margins are subtracted from the position and added to the size, so that the body,
        // not the shadow, sits at exactly 60, 60.
        const QMargins room = card->shadowMargins();
        card->setGeometry(QRect(QPoint(60, 60) - QPoint(room.left(), room.top()),
                                QSize(200 + room.left() + room.right(), 120 + room.top() + room.bottom())));
    }
    QImage picture() { return test::renderWidget(host); }
    // The card's body in the host's coordinates.
    QRect body() const { return QRect(60, 60, 200, 120); }
};

TEST(ModernCardView, DrawsTheBorderLayerOnlyWhenAsked) {
    const struct {
        ModernCardView::Options options;
        QList<Layer> layers;
    } cases[] = {
        {{}, {Layer::Material, Layer::GradientFill, Layer::Border}},
        {{.showBorder = false}, {Layer::Material, Layer::GradientFill}},
        {{.opacity = 0.0}, {Layer::Material, Layer::GradientFill, Layer::Border}},
    };
    for (const auto& testCase : cases) {
        const ModernCardView card(testCase.options, [] { return std::make_unique<QWidget>(); });
        EXPECT_EQ(card.layers(), testCase.layers);
    }
}

TEST(ModernCardView, KeepsItsOptionsAndBuildsItsContentOnce) {
    int builds = 0;
    QLabel* built = nullptr;
    const ModernCardView card(
        {.cornerRadius = 8, .blurRadius = 3, .opacity = 0.4, .showBorder = false, .shadowRadius = 6}, [&] {
            ++builds;
            auto label = std::make_unique<QLabel>(QStringLiteral("inside"));
            built = label.get();
            return label;
        });
    // The factory runs exactly once, and the widget it returns is reparented to the card and kept
    // as content().
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(card.content(), built);
    EXPECT_EQ(built->parentWidget(), &card);
    EXPECT_EQ(card.cornerRadius(), 8);
    EXPECT_EQ(card.blurRadius(), 3);
    EXPECT_EQ(card.opacity(), 0.4);
    EXPECT_FALSE(card.showBorder());
    EXPECT_EQ(card.shadowRadius(), 6);

    const ModernCardView defaults([] { return std::make_unique<QWidget>(); });
    EXPECT_EQ(defaults.cornerRadius(), 20);
    EXPECT_EQ(defaults.blurRadius(), 20);
    EXPECT_EQ(defaults.opacity(), 0.15);
    EXPECT_TRUE(defaults.showBorder());
    EXPECT_EQ(defaults.shadowRadius(), 10);
}

TEST(ModernCardView, EachLayerShowsOnAFlatBackdrop) {
    const QColor black(Qt::black);
    CardOnFlatColour plain({}, black);
    const QImage withAll = plain.picture();
    test::savePicture(withAll, "card-on-black");
    const QRect body = plain.body();
    // The interior is inset 40 and 30 points from the body's edges, away from the border and the
    // corners.
    const QRect interior = body.adjusted(40, 30, -40, -30);
    const QRect outside(body.left(), body.bottom() + 40, 20, 10);

    // The white gradient fill lifts the card above the black around it.
    EXPECT_GT(lightness(averageColour(withAll, interior)), lightness(averageColour(withAll, outside)) + 8);
    // The border is a brighter line along the edge (top edge, where its gradient is strongest).
    const QRect topEdge(body.left() + 40, body.top(), 40, 1);
    // Both edge samples are one-pixel rows: one on the body's top edge and one 4 pixels below it.
    const QRect belowEdge(body.left() + 40, body.top() + 4, 40, 1);
    EXPECT_GT(lightness(averageColour(withAll, topEdge)), lightness(averageColour(withAll, belowEdge)) + 20);

    CardOnFlatColour borderless({.showBorder = false}, black);
    const QImage withoutBorder = borderless.picture();
    // Without the border the two rows differ by at most 4 levels, which shows the brighter line
    // came from the border.
    EXPECT_NEAR(lightness(averageColour(withoutBorder, topEdge)),
                lightness(averageColour(withoutBorder, belowEdge)), 4);

    // The material is a washed copy of what lies behind: at full opacity it shows clearly,
    // at opacity 0 it is gone while fill and border stay.
    CardOnFlatColour solid({.opacity = 1.0}, black);
    CardOnFlatColour clear({.opacity = 0.0}, black);
    const QImage solidPicture = solid.picture();
    const QImage clearPicture = clear.picture();
    EXPECT_GT(lightness(averageColour(solidPicture, interior)),
              lightness(averageColour(clearPicture, interior)) + 15);
    // Even at opacity 0 the fill still lifts the interior, and the border still brightens the top
    // edge.
    EXPECT_GT(lightness(averageColour(clearPicture, interior)),
              lightness(averageColour(clearPicture, outside)) + 8);
    EXPECT_GT(lightness(averageColour(clearPicture, topEdge)),
              lightness(averageColour(clearPicture, belowEdge)) + 20);
}

TEST(ModernCardView, CastsASoftShadowBelowItself) {
    CardOnFlatColour card({}, Qt::white);
    const QImage picture = card.picture();
    test::savePicture(picture, "card-on-white");
    const QRect body = card.body();
    const QRect justBelow(body.left() + 60, body.bottom() + 5, 60, 2);
    const QRect farAway(2, 2, 10, 10);
    // On white, the strip 5 pixels below the body must be at least 3 levels darker than the host's
    // far corner.
    EXPECT_LT(lightness(averageColour(picture, justBelow)), lightness(averageColour(picture, farAway)) - 3);
}

TEST(ModernCardView, TheBlurRadiusChangesNothingOnScreen) {
    CardOnFlatColour narrow({.blurRadius = 2}, QColor(40, 60, 120));
    CardOnFlatColour wide({.blurRadius = 80}, QColor(40, 60, 120));
    // The pictures are compared pixel for pixel, so any use of blurRadius in painting would fail
    // this test.
    EXPECT_EQ(narrow.picture(), wide.picture());
}

TEST(ModernCardView, TheMaterialBlursTheGradientBehindAndIsKeptUntilItMoves) {
    auto clock = std::make_shared<test::ManualAnimationClock>();
    MeshGradientBackground background({QColor(239, 68, 68)}, 0.5);
    background.setAnimationClock(clock);
    background.resize(480, 680);
    auto* card = new ModernCardView(
        {.opacity = 1.0}, [] { return std::make_unique<QWidget>(); }, &background);
    card->setGeometry(100, 250, 280, 180);
    background.show();

    QImage picture = test::renderWidget(background);
    const int made = card->materialRenderCount();
    // Painting the card makes at least one blurred copy of the red gradient behind it.
    EXPECT_GE(made, 1);
    const QRect interior = QRect(card->pos(), card->size()).adjusted(80, 60, -80, -60);
    const QColor tint = averageColour(picture, interior);
    EXPECT_GT(tint.red(), tint.blue() + 20) << "the red backdrop shows through the material";

    test::renderWidget(background);
    // Painting again with the clock unchanged must not blur again.
    EXPECT_EQ(card->materialRenderCount(), made) << "a repaint of the same frame reuses the blurred picture";

    // 0.02 seconds is more than one frame at 60 per second, so the backdrop changes and exactly
    // one new blur follows.
    clock->advance(0.02);
    test::renderWidget(background);
    EXPECT_EQ(card->materialRenderCount(), made + 1) << "a new frame of the backdrop is blurred again";
}

TEST(ModernCardView, TheMaterialOverAPlainParentFollowsItsPainting) {
    CardOnFlatColour card({.opacity = 1.0}, QColor(0, 160, 0));
    const QImage picture = card.picture();
    const QColor inside = averageColour(picture, card.body().adjusted(40, 30, -40, -30));
    // Over a plain green parent, the material copies that parent's painting, and the copy is
    // washed lighter than the parent's 160.
    EXPECT_GT(inside.green(), inside.red() + 60);
    EXPECT_GT(inside.green(), 160) << "washed lighter than the parent";
}

} // namespace
} // namespace SharedUI
