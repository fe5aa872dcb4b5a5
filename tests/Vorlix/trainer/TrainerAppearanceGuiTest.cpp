// The trainer's six pages as pictures, at the sheet's smallest size and a larger one,
// with the pixels that show its capsules, its tinted button and each page's cards.
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/trainer/TrainerFixture.h"
#include "Vorlix/trainer/TrainerProgressHeader.h"
#include "support/TestSupport.h"

#include <QFontMetrics>
#include <QImage>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlix {
namespace {

using test::TrainerFixture;

// `top` laid over the opaque `base`.
QColor over(const QColor& top, const QColor& base) {
    // Standard alpha blend per channel, top·a + base·(1−a); the result comes out opaque. For
    // example, white at 0.05 over kBackground gives red 7 + (255 − 7)·0.05 ≈ 19.
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return t * a + b * (1.0 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), base.redF())),
                            static_cast<float>(mix(top.greenF(), base.greenF())),
                            static_cast<float>(mix(top.blueF(), base.blueF())));
}

::testing::AssertionResult sheetColourNear(const QColor& actual, const QColor& expected, int tolerance = 4) {
    // Only red, green and blue are compared, alpha is ignored, and each channel may differ by up
    // to `tolerance` inclusive. The default of 4 absorbs rounding from blending and antialiased
    // edges.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    // The failure names both colours as #rrggbb so a mismatch can be read straight from the test
    // log.
    return ::testing::AssertionFailure()
           << "got " << actual.name().toStdString() << ", expected about " << expected.name().toStdString();
}

// Moves the widget's top-left corner into the sheet's coordinates and keeps its size, so the rect
// can index pixels of the sheet's grab.
QRect inSheet(const QWidget* widget, const QWidget* sheet) {
    return {widget->mapTo(sheet, QPoint()), widget->size()};
}

// The sheet's opaque background, used as the base under every translucent colour these tests
// expect.
const QColor kBackground = Color::hex(u"07060f");

// Each test runs once per sheet size given to INSTANTIATE_TEST_SUITE_P below.
class TrainerAppearance : public ::testing::TestWithParam<QSize> {};

TEST_P(TrainerAppearance, EveryPageShowsItsCapsulesButtonAndCards) {
    const QSize size = GetParam();
    TrainerFixture f(size);
    VorlixKeyboardTrainerView& sheet = *f.sheet;
    // One fixture walks all pages in order; goTo only pages forward, so every step must be higher
    // than the one before.
    for (int step = 0; step < VorlixKeyboardTrainerView::stepCount; ++step) {
        SCOPED_TRACE(step);
        f.goTo(step);
        // The pixel positions below assume the grab is exactly the requested size.
        ASSERT_EQ(sheet.size(), size);
        const QImage image = sheet.grab().toImage();
        image.save(test::screenshotPath(
            QStringLiteral("trainer-page%1-%2x%3.png").arg(step).arg(size.width()).arg(size.height())));

        // The sheet's background beside the page, above the bottom bar.
        const QRect bar = inSheet(sheet.bottomBar(), &sheet);
        // Six pixels in from the left edge and six above the bar, a spot that no page content
        // covers.
        EXPECT_TRUE(sheetColourNear(image.pixelColor(6, bar.top() - 6), kBackground));
        // The bottom bar's own shade.
        EXPECT_TRUE(sheetColourNear(image.pixelColor(bar.center().x(), bar.top() + 4),
                                    over(Color::withOpacity(Color::hex(u"0a0a12"), 0.95), kBackground)));

        // Capsules 0 to step lit, the rest dim.
        const TrainerProgressHeader* header = sheet.progressHeader();
        // capsuleRect is in the header's coordinates, so the header's origin in the sheet is added
        // to each centre.
        const QPoint headerOrigin = header->mapTo(&sheet, QPoint());
        for (int index = 0; index < header->capsuleCount(); ++index) {
            const QPoint centre = header->capsuleRect(index).center().toPoint() + headerOrigin;
            // On page 2, capsules 0, 1 and 2 are lit. The lit colour is compared as it is, while
            // the dim one is first blended over the background.
            const QColor expected = index <= step ? TrainerProgressHeader::litColour()
                                                  : over(TrainerProgressHeader::dimColour(), kBackground);
            EXPECT_TRUE(sheetColourNear(image.pixelColor(centre), expected)) << "capsule " << index;
        }

        // The tinted button on the right: Next, or Done on the last page.
        const LabelButton* forward = step < 5 ? sheet.nextButton() : sheet.doneButton();
        // The forward button must sit in the right half of the sheet, and its fill is sampled 4 px
        // inside its left edge.
        const QRect button = inSheet(forward, &sheet);
        EXPECT_GT(button.left(), size.width() / 2);
        EXPECT_TRUE(sheetColourNear(image.pixelColor(button.left() + 4, button.center().y()),
                                    Color::hex(step < 5 ? u"e879f9" : u"38bdf8")));

        // The page's cards.
        QWidget* page = f.pageContent(step);
        // Cards are sorted top first, then left, so index 0 is the topmost card.
        const auto cards = test::inReadingOrder<RoundedCard>(page, &sheet);
        // Samples the fill 3 px above the card's bottom at its horizontal centre, clear of the
        // text in the middle.
        const auto cardFill = [&](int index) {
            const QRect card = inSheet(cards[index], &sheet);
            return image.pixelColor(card.center().x(), card.bottom() - 3);
        };
        const auto whiteOver = [](double opacity) {
            return over(Color::named(NamedColor::white, opacity), kBackground);
        };
        switch (step) {
        case 0:
            ASSERT_EQ(cards.size(), 1);
            EXPECT_TRUE(sheetColourNear(cardFill(0), whiteOver(0.05)));
            break;
        case 1: {
            // The card starts above its dots, so reading order puts it at index 0 and the dots at
            // 1 to 3.
            ASSERT_EQ(cards.size(), 4); // the card and its three dots
            EXPECT_TRUE(sheetColourNear(cardFill(0), whiteOver(0.04)));
            const QRect card = inSheet(cards[0], &sheet);
            // The top row at the card's centre is its outline, which is expected to be clearly
            // bluer than red.
            const QColor outline = image.pixelColor(card.center().x(), card.top());
            EXPECT_GT(outline.blue(), outline.red() + 20) << "the sky-blue outline";
            const QRect dot = inSheet(cards[1], &sheet);
            EXPECT_GT(image.pixelColor(dot.center()).blue(), 150);
            break;
        }
        case 2:
            ASSERT_EQ(cards.size(), 1);
            EXPECT_TRUE(sheetColourNear(cardFill(0), whiteOver(0.06)));
            break;
        case 3: {
            ASSERT_EQ(cards.size(), 5); // the five badges
            for (RoundedCard* badge : cards) {
                const QRect circle = inSheet(badge, &sheet);
                // The badge's pink is sampled 5 px inside its left edge, with a looser tolerance
                // of 8.
                EXPECT_TRUE(sheetColourNear(image.pixelColor(circle.left() + 5, circle.center().y()),
                                            Color::hex(u"e879f9"), 8));
                // The glow below the badge.
                EXPECT_GT(image.pixelColor(circle.center().x(), circle.bottom() + 4).red(),
                          kBackground.red() + 12);
            }
            break;
        }
        case 4: {
            // No cards: the pink keys column.
            int pink = 0;
            // A 130 × 200 px box, starting at x = 24 and 100 px below the top of page 4's
            // viewport. Out of its 26,000 pixels, more than 100 must be pink: red and blue above
            // 150, green below 140.
            const QRect column(24, inSheet(sheet.page(4)->viewport(), &sheet).top() + 100, 130, 200);
            for (int y = column.top(); y <= column.bottom(); ++y) {
                for (int x = column.left(); x <= column.right(); ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    pink += colour.red() > 150 && colour.blue() > 150 && colour.green() < 140 ? 1 : 0;
                }
            }
            EXPECT_GT(pink, 100);
            break;
        }
        case 5:
            ASSERT_EQ(cards.size(), 1);
            // Page 5's card is sampled 6 px inside its left edge at mid-height, not near its
            // bottom.
            EXPECT_TRUE(sheetColourNear(image.pixelColor(inSheet(cards[0], &sheet).left() + 6,
                                                         inSheet(cards[0], &sheet).center().y()),
                                        whiteOver(0.04)));
            break;
        }
    }
}

// The page title stands 10 points under the capsules: its box starts there, and its
// capitals' ink starts that far down plus the font's room above capitals.
TEST_P(TrainerAppearance, ThePageTitleStandsTenPointsUnderTheCapsules) {
    // No goTo here, so the picture is the first page.
    TrainerFixture f(GetParam());
    const QImage image = f.sheet->grab().toImage();
    const TrainerProgressHeader* header = f.sheet->progressHeader();
    const QPoint origin = header->mapTo(f.sheet.get(), QPoint());
    // The first capsule's rect is rounded out to whole pixels and placed in sheet coordinates.
    const QRect capsule = header->capsuleRect(0).toAlignedRect().translated(origin);
    const QRect title = inSheet(header->title(), f.sheet.get());
    // The ink search below scans 60 columns from the title's left edge, so the title must be wider
    // than that.
    ASSERT_GT(title.width(), 60);

    // The lit capsule's last row, seen in the picture.
    int capsuleBottom = -1;
    // Over the first 20 rows at the capsule's centre column, the last row close to the lit colour
    // (tolerance 24) counts as the capsule's bottom.
    for (int y = capsule.top(); y < capsule.top() + 20; ++y) {
        if (sheetColourNear(image.pixelColor(capsule.center().x(), y), TrainerProgressHeader::litColour(),
                            24)) {
            capsuleBottom = y;
        }
    }
    ASSERT_GE(capsuleBottom, capsule.top()) << "no capsule in the picture";

    // The first row below it where the title's grey ink shows.
    int inkTop = -1;
    // Searches up to 59 rows below the capsule and stops at the first row with ink; the inner
    // break ends that row's scan.
    for (int y = capsuleBottom + 1; y < capsuleBottom + 60 && inkTop < 0; ++y) {
        for (int x = title.left(); x < title.left() + 60; ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Ink is any pixel whose channel sum is more than 90 above the background's 7 + 6 + 15
            // = 28, that is, above 118.
            if (colour.red() + colour.green() + colour.blue() >
                kBackground.red() + kBackground.green() + kBackground.blue() + 90) {
                inkTop = y;
                break;
            }
        }
    }
    ASSERT_GE(inkTop, 0) << "no title under the capsules";
    const QFontMetrics metrics(header->title()->font());
    // The space between the top of the title's box and the top of its capitals. With an ascent of
    // 14 and a cap height of 10 this is 4, so the gap may be 10 to 16 rows.
    const int aboveCapitals = metrics.ascent() - metrics.capHeight();
    const int gap = inkTop - (capsuleBottom + 1);
    EXPECT_GE(gap, 10) << "the title's ink starts " << gap << " px under the capsules";
    EXPECT_LE(gap, 10 + aboveCapitals + 2) << "the title's ink starts " << gap << " px under the capsules";
}

// The name generator gives the suffixes "560x620" and "900x820", the first being the sheet's
// smallest size.
INSTANTIATE_TEST_SUITE_P(Sizes, TrainerAppearance, ::testing::Values(QSize(560, 620), QSize(900, 820)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace
} // namespace vorlix
