/*
 * Shows a deck from the fixture, grabs it as an image, saves it as a screenshot and checks chosen
 * pixels against colours worked out here. The expected colours are the deck's background gradient,
 * that gradient darkened by black at the header's and footer's opacities, a faint white lift for
 * glass panels, and the named transport colours. The busy test first drives the model and waits
 * for the meter and tuning glow to settle before it grabs.
 */
#include "Vorlix/deck/DeckFixture.h"

#include "Vorlix/deck/DeckControlPanel.h"
#include "Vorlix/deck/DeckFooter.h"
#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/TransportButton.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/MixerPeakBar.h"
#include "Vorlix/kit/TuningPulseHighlight.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlix {
namespace {

using test::DeckFixture;

// The deck's background at a point: the three-colour gradient from the top-left to the
// bottom-right corner, in the deck's own proportions.
QColor backgroundAt(QPoint point, QSize size) {
    // t averages the horizontal and vertical fractions, so it runs from 0 at the top-left to 1 at
    // the bottom-right; at the centre both fractions are 0.5 and t is 0.5.
    const double t =
        std::clamp((double(point.x()) / size.width() + double(point.y()) / size.height()) / 2.0, 0.0, 1.0);
    const QColor stops[] = {Color::hex(u"0a0a0f"), Color::hex(u"1a1a2e"), Color::hex(u"0f0f1a")};
    const double scaled = t * 2.0;
    // Capping the index at 1 keeps t = 1 (scaled = 2) on the last segment with f = 1 instead of
    // reading past the third stop; t = 0.25 gives index 0 and f = 0.5, halfway between the first
    // two stops.
    const int index = std::min(1, static_cast<int>(scaled));
    const double f = scaled - index;
    const auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return {mix(stops[index].red(), stops[index + 1].red()),
            mix(stops[index].green(), stops[index + 1].green()),
            mix(stops[index].blue(), stops[index + 1].blue())};
}

::testing::AssertionResult deckColourNear(const QColor& actual, const QColor& expected, int tolerance = 3) {
    // Alpha is not compared; red, green and blue must each lie within `tolerance` on their own.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << actual.red() << ", " << actual.green() << ", "
                                         << actual.blue() << "), expected about (" << expected.red() << ", "
                                         << expected.green() << ", " << expected.blue() << ")";
}

// `base` seen through black at `opacity`.
QColor underBlack(const QColor& base, double opacity) {
    // Each channel is scaled by 1 − opacity, so 0.4 keeps 60 % of the base and 0.6 keeps 40 %.
    return QColor::fromRgbF(base.redF() * (1 - opacity), base.greenF() * (1 - opacity),
                            base.blueF() * (1 - opacity));
}

// The sum of the three channels, from 0 to 765, used to tell an outline that is brighter than the
// background beside it.
int deckBrightness(const QColor& colour) {
    return colour.red() + colour.green() + colour.blue();
}

class DeckAppearance : public ::testing::Test {
  protected:
    DeckAppearance() { fixture.show(); }

    QImage render(const QString& name) {
        // Lets pending repaints run so the grab shows the latest state the test set.
        QCoreApplication::processEvents();
        QImage image = fixture.deck->grab().toImage();
        image.save(test::screenshotPath(name));
        return image;
    }
    QRect inDeck(const QWidget* widget) const {
        // The widget's rectangle in the deck's coordinates, the same ones the grabbed image's
        // pixels are read in.
        return QRect(widget->mapTo(fixture.deck.get(), QPoint(0, 0)), widget->size());
    }

    DeckFixture fixture;
};

TEST_F(DeckAppearance, IdleDeck) {
    const QImage image = render(QStringLiteral("deck-idle.png"));
    // The grab is in device pixels, so its size is the deck's logical size times the device pixel
    // ratio.
    ASSERT_EQ(image.size(), QSize(1100, 950) * fixture.deck->devicePixelRatio());
    const QSize size = fixture.deck->size();

    // The gradient in the column's margins, near the top-left and the bottom-right.
    const QRect header = inDeck(fixture.deck->neonHeader());
    const QRect footer = inDeck(fixture.deck->neonFooter());
    const QPoint upperLeft(7, header.bottom() + 7);
    // Left of the column's scroll bar, when the sections are taller than the window.
    const QScrollBar* scrollBar = fixture.deck->sectionColumn()->verticalScrollBar();
    // When the column scrolls, the right sample is taken left of the scroll bar so it lands on the
    // background and not on the bar.
    const int right = scrollBar->isVisible() ? inDeck(scrollBar).left() : size.width();
    const QPoint lowerRight(right - 7, footer.top() - 3);
    EXPECT_TRUE(deckColourNear(image.pixelColor(upperLeft), backgroundAt(upperLeft, size)));
    EXPECT_TRUE(deckColourNear(image.pixelColor(lowerRight), backgroundAt(lowerRight, size)));

    // The header's bar: the background under black at 40 %.
    const QPoint inHeader(header.center().x() - 140, header.top() + 5);
    EXPECT_TRUE(deckColourNear(image.pixelColor(inHeader), underBlack(backgroundAt(inHeader, size), 0.4)));
    // The footer: black at 60 % under a cyan line along its top.
    const QColor line = image.pixelColor(footer.center().x() + 3, footer.top());
    EXPECT_GT(line.blue(), line.red() + 10);
    const QPoint inFooter(footer.center().x() + 3, footer.bottom() - 2);
    EXPECT_TRUE(deckColourNear(image.pixelColor(inFooter), underBlack(backgroundAt(inFooter, size), 0.6)));

    // A glass panel: white at 3 % over the background inside, a brighter outline.
    const QRect panel = inDeck(fixture.deck->mainDeckSection());
    const QPoint inside(panel.left() + 8, panel.center().y());
    const QColor background = backgroundAt(inside, size);
    // White at 3 % adds about 0.03 × (255 − c) to a channel c, which comes to about 7 on this dark
    // background.
    const QColor glass(background.red() + 7, background.green() + 7, background.blue() + 7);
    EXPECT_TRUE(deckColourNear(image.pixelColor(inside), glass));
    const QPoint outline(panel.left() + 60, panel.top());
    // The outline need not match an exact colour; its channel sum only has to exceed the
    // background's there by more than 30.
    EXPECT_GT(deckBrightness(image.pixelColor(outline)), deckBrightness(backgroundAt(outline, size)) + 30);

    // The PLAY button, cyan while the transport stands still.
    const QRect play = inDeck(fixture.deck->neonHeader()->transportButton());
    const QColor fill = image.pixelColor(play.left() + 6, play.center().y());
    EXPECT_TRUE(deckColourNear(fill, Color::named(NamedColor::cyan), 6));
}

TEST_F(DeckAppearance, BusyDeck) {
    VorlixViewModel& model = fixture.model();
    // Starts the transport so the button turns to PAUSE; the generation bump below fires a tuning
    // pulse on the master block.
    model.togglePlay();
    model.meterMaster = 0.9;
    model.meterPads = 0.7;
    model.meterImport = 0.5;
    model.tuningPulseTarget = VorlixViewModel::TuningPulseTarget::master;
    model.tuningPulseDirection = 1;
    model.tuningPulseGeneration += 1u;
    auto* control = static_cast<DeckControlPanel*>(fixture.deck->mainDeckSection()->content());
    auto* highlight = control->masterBlock()->findChild<TuningPulseHighlightModifier*>();
    // Waits up to 20 seconds until the meter's shown level reaches the model's 0.9 and the
    // highlight's emphasis is within 0.002 of full, so the grab catches both animations at their
    // end.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return control->mainMeter()->shownLevel() == 0.9 &&
                   std::fabs(highlight->emphasis() - 1.0) < 0.002;
        },
        20000));
    const QImage image = render(QStringLiteral("deck-busy.png"));

    // PAUSE on orange.
    const QRect pause = inDeck(fixture.deck->neonHeader()->transportButton());
    EXPECT_TRUE(deckColourNear(image.pixelColor(pause.left() + 6, pause.center().y()),
                               Color::named(NamedColor::orange), 6));
    // The MAIN meter is pink well up its slot (scaled with the glowing block around it).
    const QRect meter = inDeck(control->mainMeter());
    const QColor meterFill = image.pixelColor(meter.center().x(), meter.top() + 20);
    EXPECT_GT(meterFill.red(), 120);
    EXPECT_LT(meterFill.green(), meterFill.red());
    // The glowing master block's badge at its top-right corner, in cyan.
    const QRect block = inDeck(control->masterBlock());
    int cyan = 0;
    // Scans a 35 × 32 pixel box around the block's top-right corner, from 4 pixels above it to 5
    // past its right edge, and counts pixels bright in blue and green with little red.
    for (int y = block.top() - 4; y < block.top() + 28; ++y) {
        for (int x = block.right() - 30; x < block.right() + 5; ++x) {
            const QColor colour = image.pixelColor(x, y);
            cyan += colour.blue() > 170 && colour.green() > 140 && colour.red() < 150 ? 1 : 0;
        }
    }
    EXPECT_GT(cyan, 40);
}

} // namespace
} // namespace vorlix
