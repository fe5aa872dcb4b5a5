/*
 * Tests the perform-mode overlay view through its static helpers (wave intensity and wave points),
 * its block layout for a display or card size, pixels rendered into transparent premultiplied
 * images, and its behaviour as a live window. Most tests build a view from a title, subtitle,
 * meter value, key caption and optional backdrop, call layout to get the Block list, and then
 * check rendered pixels against the block rectangles. The helpers blockOf and inkIn find a block
 * and average the blue title ink. Three event-filter classes are installed on a view and read only
 * after the event loop has run through test::waitUntil or test::spinEventLoop.
 */
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include "support/TestSupport.h"

#include <QBackingStore>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlix {
namespace {

using Element = VorlixPerformModeOverlayView::Element;
using Block = VorlixPerformModeOverlayView::Block;

// Returns the first block whose element matches. If none matches, it records a non-fatal failure
// and returns a placeholder with empty text and a null rect, so the test can go on reading fields
// instead of crashing.
const Block& blockOf(const QList<Block>& blocks, Element element) {
    for (const Block& block : blocks) {
        if (block.element == element) {
            return block;
        }
    }
    // Static because the function returns a reference: a local placeholder would dangle once the
    // function returned.
    static const Block missing{element, QString(), QRectF()};
    ADD_FAILURE() << "no block for element " << static_cast<int>(element);
    return missing;
}

TEST(PerformModeOverlayView, WaveIntensityHoldsTheMeterBetweenAFifthAndOne) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double meter;
        double intensity;
    } cases[] = {
        {-1.0, 0.2},     {0.0, 0.2},
        {0.1, 0.2},      {0.2, 0.2},
        {0.55, 0.55},    {1.0, 1.0},
        {3.0, 1.0},      {-infinity, 0.2},
        {infinity, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 0.2},
    };
    for (const auto& testCase : cases) {
        // EXPECT_EQ compares doubles exactly, so an in-range meter such as 0.55 must come back
        // bit-for-bit unchanged, not recomputed.
        EXPECT_EQ(VorlixPerformModeOverlayView::waveIntensity(testCase.meter), testCase.intensity)
            << "meter " << testCase.meter;
    }
}

// A key caption adds "You pressed" and the caption between the brand word and the title. An empty
// caption drops both lines and leaves the other four in the same order.
TEST(PerformModeOverlayView, TheKeyBlockShowsOnlyWithAKeyCaption) {
    const struct {
        QString keyCaption;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("Ctrl+A"),
         {"Vorlix", "You pressed", "Ctrl+A", "PAD · KICK", "KIT 1", "Keyboard perform mode"}},
        {QString(), {"Vorlix", "PAD · KICK", "KIT 1", "Keyboard perform mode"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.keyCaption.toStdString());
        const VorlixPerformModeOverlayView view(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                                                testCase.keyCaption);
        EXPECT_EQ(view.textLines(), testCase.lines);
        QStringList laidOut;
        // The layout's text blocks, in list order, must equal textLines. This means layout emits
        // blocks top to bottom in text order, with Waves as the only block without a line.
        for (const Block& block : view.layout(QSizeF(1920, 1080))) {
            if (block.element != Element::Waves) {
                laidOut << block.text;
            }
        }
        EXPECT_EQ(laidOut, testCase.lines);
    }
}

// The gaps asserted below, with s the column spacing, are: s after brand, 4 inside the key block,
// 4 + s after the caption, and s after the title. Waves start 2s + 6 below the subtitle, and the
// footer starts 2s + 2 below the waves.
TEST(PerformModeOverlayView, TheColumnIsSpacedAndCentredOnTheDisplay) {
    const QSizeF display(1920, 1080);
    const double spacing = VorlixPerformModeOverlayView::columnSpacing;

    const VorlixPerformModeOverlayView withKey(QStringLiteral("TEMPO ↑"), QStringLiteral("121.0 BPM"), 0.5,
                                               QStringLiteral("↑"));
    const QList<Block> keyed = withKey.layout(display);
    // Seven blocks with a key: brand, you-pressed, caption, title, subtitle, waves and footer.
    ASSERT_EQ(keyed.size(), 7);
    const QRectF brand = blockOf(keyed, Element::Brand).rect;
    const QRectF youPressed = blockOf(keyed, Element::YouPressed).rect;
    const QRectF caption = blockOf(keyed, Element::KeyCaption).rect;
    const QRectF title = blockOf(keyed, Element::Title).rect;
    const QRectF subtitle = blockOf(keyed, Element::Subtitle).rect;
    const QRectF waves = blockOf(keyed, Element::Waves).rect;
    const QRectF footer = blockOf(keyed, Element::Footer).rect;
    EXPECT_DOUBLE_EQ(youPressed.top(), brand.bottom() + spacing);
    EXPECT_DOUBLE_EQ(caption.top(), youPressed.bottom() + 4);
    EXPECT_DOUBLE_EQ(title.top(), caption.bottom() + 4 + spacing);
    EXPECT_DOUBLE_EQ(subtitle.top(), title.bottom() + spacing);
    EXPECT_DOUBLE_EQ(waves.top(), subtitle.bottom() + spacing + 6 + spacing);
    // The waves frame has a fixed height of 120 whatever the display.
    EXPECT_DOUBLE_EQ(waves.height(), 120);
    EXPECT_DOUBLE_EQ(footer.top(), waves.bottom() + spacing + 2 + spacing);
    // Vertical centring means the space above the brand equals the space below the footer. The
    // tolerance absorbs floating-point error in the layout sums.
    EXPECT_NEAR(brand.top(), display.height() - footer.bottom(), 1e-9) << "column not centred vertically";
    for (const Block& block : keyed) {
        // Every block, waves included, is centred horizontally, so its centre x is 960 on a
        // 1920-wide display.
        EXPECT_NEAR(block.rect.center().x(), display.width() / 2, 1e-9);
        EXPECT_GT(block.rect.height(), 0);
    }
    // The caption is the big line of the key block.
    EXPECT_GT(caption.height(), 2 * youPressed.height());

    // Without a key the title follows the brand word directly.
    const VorlixPerformModeOverlayView withoutKey(QStringLiteral("TEMPO ↑"), QStringLiteral("121.0 BPM"), 0.5,
                                                  QString());
    const QList<Block> plain = withoutKey.layout(display);
    // Without a key the two key-block entries vanish, leaving five blocks, and the column is
    // re-centred.
    ASSERT_EQ(plain.size(), 5);
    EXPECT_DOUBLE_EQ(blockOf(plain, Element::Title).rect.top(),
                     blockOf(plain, Element::Brand).rect.bottom() + spacing);
    EXPECT_NEAR(blockOf(plain, Element::Brand).rect.top(),
                display.height() - blockOf(plain, Element::Footer).rect.bottom(), 1e-9);
}

// The wave width is the smaller of 520 and the display width minus the padding on both sides. The
// cases imply a padding of 40: 560 − 80 = 480 and 320 − 80 = 240, while 600 − 80 = 520 just
// reaches the cap.
TEST(PerformModeOverlayView, WavesAreAtMost520WideAndFillNarrowDisplaysInsideThePadding) {
    const struct {
        double displayWidth;
        double waveWidth;
    } cases[] = {{1920, 520}, {600, 520}, {560, 480}, {320, 240}};
    const VorlixPerformModeOverlayView view(QStringLiteral("STOP"), QStringLiteral("All players"), 0.5,
                                            QStringLiteral("Space"));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.displayWidth);
        // The height of 900 plays no part here; only the width decides the wave frame.
        const QRectF waves = blockOf(view.layout(QSizeF(testCase.displayWidth, 900)), Element::Waves).rect;
        EXPECT_DOUBLE_EQ(waves.width(), testCase.waveWidth);
        EXPECT_DOUBLE_EQ(waves.center().x(), testCase.displayWidth / 2);
    }
}

// The long title must wrap within the width left after both paddings. The rest of the column moves
// down by exactly the extra height, and re-centring then splits that shift between top and bottom.
TEST(PerformModeOverlayView, ALongTitleWrapsInsideThePaddingAndPushesTheRestDown) {
    const QSizeF display(800, 1200);
    const VorlixPerformModeOverlayView shortTitle(QStringLiteral("STOP"), QStringLiteral("All players"), 0.5,
                                                  QStringLiteral("Space"));
    const VorlixPerformModeOverlayView longTitle(
        QStringLiteral("EFFECT PRESET · CATHEDRAL REVERB WITH A VERY LONG TAIL AND A SLOW SHIMMER ON TOP"),
        QStringLiteral("All players"), 0.5, QStringLiteral("Space"));
    const QList<Block> shortBlocks = shortTitle.layout(display);
    const QList<Block> longBlocks = longTitle.layout(display);

    const QRectF oneLine = blockOf(shortBlocks, Element::Title).rect;
    const QRectF wrapped = blockOf(longBlocks, Element::Title).rect;
    // More than 1.8 single-line heights means the title broke onto at least two lines.
    EXPECT_GT(wrapped.height(), 1.8 * oneLine.height());
    EXPECT_LE(wrapped.width(), display.width() - 2 * VorlixPerformModeOverlayView::columnPadding);
    EXPECT_NEAR(wrapped.center().x(), display.width() / 2, 1e-9);
    EXPECT_DOUBLE_EQ(blockOf(longBlocks, Element::Subtitle).rect.top(),
                     wrapped.bottom() + VorlixPerformModeOverlayView::columnSpacing);
    // The taller column stays centred, so the waves sit lower by half the extra height.
    EXPECT_NEAR(blockOf(longBlocks, Element::Waves).rect.top() -
                    blockOf(shortBlocks, Element::Waves).rect.top(),
                (wrapped.height() - oneLine.height()) / 2, 1e-9);
}

// For each case, cardSize must fit inside the display. Laying out at the card size must give every
// block the same width and height as laying out at the full display, so lines break identically on
// card and display.
TEST(PerformModeOverlayView, ACardHoldsTheColumnInsideItsPaddingAndWrapsItAsOnTheDisplay) {
    using Backdrop = VorlixPerformModeOverlayView::Backdrop;
    const double padding = VorlixPerformModeOverlayView::columnPadding;
    const struct {
        QString title;
        QSize display;
    } cases[] = {
        {QStringLiteral("STOP"), QSize(1920, 1080)},
        {QStringLiteral("EFFECT PRESET · CATHEDRAL REVERB WITH A VERY LONG TAIL AND A SLOW SHIMMER ON TOP"),
         QSize(800, 1200)},
        {QStringLiteral("PAD · KICK"), QSize(320, 240)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.title.toStdString());
        const VorlixPerformModeOverlayView card(testCase.title, QStringLiteral("KIT 1"), 0.5,
                                                QStringLiteral("1"), Backdrop::card);
        // cardSize returns an integer QSize, which is why the edge checks below allow up to a
        // pixel of rounding.
        const QSize size = card.cardSize(testCase.display);
        EXPECT_LE(size.width(), testCase.display.width());
        EXPECT_LE(size.height(), testCase.display.height());
        const QList<Block> onCard = card.layout(QSizeF(size));
        const QList<Block> onDisplay = card.layout(QSizeF(testCase.display));
        ASSERT_EQ(onCard.size(), onDisplay.size());
        // Blocks are compared by index, which relies on layout returning them in the same order
        // for both sizes.
        for (qsizetype index = 0; index < onCard.size(); ++index) {
            // Every line breaks where it did on the whole display.
            EXPECT_DOUBLE_EQ(onCard[index].rect.height(), onDisplay[index].rect.height()) << index;
            EXPECT_DOUBLE_EQ(onCard[index].rect.width(), onDisplay[index].rect.width()) << index;
        }
        // When the column cannot fit with padding, cardSize returns the display itself, and the
        // padding checks would not hold, so they are skipped.
        if (size == testCase.display) {
            continue; // a display too small for the column: the card is the display
        }
        // The widest line and the column's ends sit on the padding.
        double widest = 0;
        for (const Block& block : onCard) {
            widest = std::max(widest, block.rect.width());
            EXPECT_GE(block.rect.left(), padding - 1e-9);
            EXPECT_LE(block.rect.right(), size.width() - padding + 1e-9);
        }
        // The card's width is the widest block plus the padding on each side, within 1 pixel for
        // the rounding to an integer size.
        EXPECT_NEAR(widest + 2 * padding, size.width(), 1.0);
        // The first block starts one padding below the card's top and the last ends one padding
        // above its bottom, within half a pixel.
        EXPECT_NEAR(onCard.front().rect.top(), padding, 0.5);
        EXPECT_NEAR(size.height() - onCard.back().rect.bottom(), padding, 0.5);
    }
    // Cards are small: the display around them stays as it was.
    const VorlixPerformModeOverlayView pad(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                                           QStringLiteral("1"), Backdrop::card);
    // A short title on a 1920-wide display gives a card well under the display's width, so most of
    // the screen is left uncovered.
    EXPECT_LT(pad.cardSize(QSize(1920, 1080)).width(), 700);
}

// A card window has no translucent-background attribute. Rendered onto a transparent image, points
// 2 to 3 pixels in from the middle of each edge must come out fully opaque, so the card's paint
// reaches its edges.
TEST(PerformModeOverlayView, ACardIsOpaqueEdgeToEdgeWithRoundedCornersAndNoDimming) {
    VorlixPerformModeOverlayView card(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                                      QStringLiteral("1"), VorlixPerformModeOverlayView::Backdrop::card);
    card.resize(card.cardSize(QSize(1920, 1080)));
    EXPECT_FALSE(card.testAttribute(Qt::WA_TranslucentBackground));
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Rendering onto a transparent image means any alpha below 255 would come from the view's own
    // painting, not from the target.
    card.render(&image);
    for (const QPoint point :
         {QPoint(card.width() / 2, 2), QPoint(2, card.height() / 2),
          QPoint(card.width() - 3, card.height() / 2), QPoint(card.width() / 2, card.height() - 3)}) {
        const QColor colour = image.pixelColor(point);
        EXPECT_EQ(colour.alpha(), 255) << point.x() << "," << point.y();
    }
    // The window's shape leaves the corners out; the middle of each edge is in.
    EXPECT_FALSE(card.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(card.mask().contains(QPoint(card.width() - 1, card.height() - 1)));
    EXPECT_TRUE(card.mask().contains(QPoint(card.width() / 2, 0)));
    EXPECT_TRUE(card.mask().contains(QPoint(0, card.height() / 2)));
}

// wavePoints returns 81 points running from x = 0 to the frame width, with y measured around the
// frame's vertical middle. Each layer's speed and amplitude are checked at several phases and at
// two intensities.
TEST(PerformModeOverlayView, WavesSpanTheirFrameAndStayInsideIt) {
    const QSizeF frame(520, 120);
    const struct {
        double speed;
        double amplitude;
    } layers[] = {{1.0, 0.85}, {1.6, 0.65}, {2.2, 0.45}};
    // The very large phase checks that the bounds and the non-flat shape still hold far along the
    // phase range.
    for (const double phase : {0.0, 0.37, 12.5, 802'113.25}) {
        for (const auto& layer : layers) {
            SCOPED_TRACE(phase);
            const QList<QPointF> full =
                VorlixPerformModeOverlayView::wavePoints(phase, layer.speed, layer.amplitude, 1.0, frame);
            const QList<QPointF> weak =
                VorlixPerformModeOverlayView::wavePoints(phase, layer.speed, layer.amplitude, 0.2, frame);
            ASSERT_EQ(full.size(), 81);
            ASSERT_EQ(weak.size(), 81);
            EXPECT_DOUBLE_EQ(full.front().x(), 0);
            EXPECT_DOUBLE_EQ(full.back().x(), frame.width());
            double largest = 0;
            for (qsizetype index = 0; index < full.size(); ++index) {
                const double deflection = full[index].y() - frame.height() / 2;
                largest = std::max(largest, std::abs(deflection));
                // The meter scales the height and nothing else.
                EXPECT_DOUBLE_EQ(weak[index].x(), full[index].x());
                // Intensity only scales the vertical deflection: at intensity 0.2 each point sits
                // at exactly 0.2 of the full-intensity offset from the middle, at the same x.
                EXPECT_NEAR(weak[index].y() - frame.height() / 2, 0.2 * deflection, 1e-9);
            }
            // Upper bound on the deflection for a 120-high frame: 0.75 × 0.85 × 0.42 × 120 = 32.13
            // pixels, the same for every layer.
            EXPECT_LE(largest, 0.75 * 0.85 * 0.42 * frame.height() + 1e-9);
            // Lower bound against a flat line: 5% of amplitude times height, for example 0.05 ×
            // 0.45 × 120 = 2.7 pixels for the weakest layer.
            EXPECT_GT(largest, 0.05 * layer.amplitude * frame.height()) << "flat wave";
        }
    }
    // The waves travel: a later phase moves the points.
    const QList<QPointF> now = VorlixPerformModeOverlayView::wavePoints(10.0, 1.0, 0.85, 1.0, frame);
    const QList<QPointF> later = VorlixPerformModeOverlayView::wavePoints(10.1, 1.0, 0.85, 1.0, frame);
    // Advancing the phase by 0.1 must change at least one point, which is what makes the waves
    // travel between frames.
    EXPECT_NE(now, later);
}

// The mean colour of the title's ink in a region: its fill is fully blue from end to end,
// while the backdrop behind it is dark.
QColor inkIn(const QImage& image, const QRect& region) {
    double red = 0;
    double green = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Only strongly blue pixels count as title ink, because the title's fill keeps blue
            // near full while the dark backdrop and the glow stay below the threshold.
            if (colour.blue() > 230) {
                red += colour.red();
                green += colour.green();
                ++count;
            }
        }
    }
    // An invalid QColor signals "no ink found", which callers test with isValid before comparing
    // channels.
    if (count == 0) {
        return QColor();
    }
    // Blue is reported as 255 because only the red and green averages tell the gradient's ends
    // apart.
    return QColor(static_cast<int>(red / count), static_cast<int>(green / count), 255);
}

// With the dimmed-display backdrop, a corner far from the glow must show near-black at the dimming
// opacity. The title "WWWWWWWWWW" gives wide, dense glyphs so both ends hold enough ink to
// average.
TEST(PerformModeOverlayView, RenderingDimsTheDisplayAndFillsTheTitleFromCyanToPink) {
    VorlixPerformModeOverlayView view(QStringLiteral("WWWWWWWWWW"), QStringLiteral("KIT 1"), 0.5,
                                      QStringLiteral("1"));
    view.resize(900, 700);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);

    const QColor corner = image.pixelColor(2, 2);
    // alphaF of a pixel from the premultiplied image gives the coverage the backdrop left, which
    // should be the class's dimming opacity within 0.02.
    EXPECT_NEAR(corner.alphaF(), VorlixPerformModeOverlayView::dimmingOpacity, 0.02);
    EXPECT_LT(corner.red() + corner.green() + corner.blue(), 15);

    const QRect title = blockOf(view.layout(QSizeF(view.size())), Element::Title).rect.toAlignedRect();
    // Each sampled end is a sixth of the title's width, for example 100-pixel strips for a
    // 600-pixel title.
    const int end = title.width() / 6;
    const QColor leading = inkIn(image, QRect(title.left(), title.top(), end, title.height()));
    const QColor trailing = inkIn(image, QRect(title.right() - end, title.top(), end, title.height()));
    ASSERT_TRUE(leading.isValid() && trailing.isValid()) << "no title drawn";
    // Cyan at the leading end means green exceeds red by more than 40. Pink at the trailing end
    // means the reverse.
    EXPECT_GT(leading.green(), leading.red() + 40) << "leading end not cyan";
    EXPECT_GT(trailing.red(), trailing.green() + 40) << "trailing end not pink";
}

TEST(PerformModeOverlayView, TheGlowIsEvenThroughItsCentre) {
    // No texts, so nothing but the backdrop and the glow lies around the glow's centre,
    // whose colour holds out to the start radius.
    VorlixPerformModeOverlayView view(QString(), QString(), 0.5, QString());
    view.resize(1920, 1080);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    // The glow's centre lies at half the width and 0.42 of the height, giving (960, 453) on 1920 ×
    // 1080, since 453.6 is truncated by the cast.
    const QPoint centre(view.width() / 2, static_cast<int>(view.height() * 0.42));
    // The reference is taken 20 pixels to the right of the centre. All 625 pixels of the 25 × 25
    // square around the centre must match it within 2 in red and blue, so the centre shows no spot
    // or ring.
    const QColor reference = image.pixelColor(centre + QPoint(20, 0));
    int uneven = 0;
    for (int dy = -12; dy <= 12; ++dy) {
        for (int dx = -12; dx <= 12; ++dx) {
            const QColor seen = image.pixelColor(centre + QPoint(dx, dy));
            if (std::abs(seen.red() - reference.red()) > 2 || std::abs(seen.blue() - reference.blue()) > 2) {
                ++uneven;
            }
        }
    }
    EXPECT_EQ(uneven, 0);
}

class PaintCounter : public QObject {
  public:
    // Counts paint events since it was installed or last reset. Tests zero it between phases.
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // The base filter returns false, so every event still reaches the view. The counter only
        // watches.
        return QObject::eventFilter(watched, event);
    }
};

// Animation runs only while the window is shown: it is off before show, on after the first paint,
// and off again after hide, with no paints at all in the following 200 milliseconds.
TEST(PerformModeOverlayView, RedrawsAtMost45TimesASecondAndOnlyWhileShown) {
    VorlixPerformModeOverlayView view(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                                      QStringLiteral("1"));
    view.resize(640, 480);
    PaintCounter counter;
    view.installEventFilter(&counter);
    EXPECT_FALSE(view.isAnimating());

    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }, 20000));
    EXPECT_TRUE(view.isAnimating());
    // Reset so the count covers only the timed spin, not the paints from exposure.
    counter.paints = 0;
    // Counted against the time that really passed: a loop held up by a busy machine paints
    // less, never more, but a spin that overran its second may paint in the overrun.
    QElapsedTimer counted;
    counted.start();
    test::spinEventLoop(1000);
    const int paints = counter.paints;
    const double seconds = static_cast<double>(counted.elapsed()) / 1000.0;
    // The limit scales with the time that actually passed. For example, a spin that took 1.02
    // seconds may paint at most 45 × 1.02 + 1 = 46.9 times.
    EXPECT_LE(paints, 45.0 * seconds + 1.0) << "in " << seconds << " s";
    // At least five further paints must arrive, which only a running animation produces.
    EXPECT_TRUE(test::waitUntil([&] { return counter.paints >= 5; }, 20000)) << "the waves do not move";

    view.hide();
    EXPECT_FALSE(view.isAnimating());
    counter.paints = 0;
    test::spinEventLoop(200);
    EXPECT_EQ(counter.paints, 0);
}

// Gathers what a window repaints.
class PaintedArea : public QObject {
  public:
    // The union of the regions of every paint event seen since the filter was installed.
    QRegion painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

// A flash taking over a shown window repaints its texts and waves, not the whole display
// it dims, and the picture it leaves is the one a full repaint makes.
TEST(PerformModeOverlayView, NewTextsOnAShownWindowRepaintOnlyTheTextsAndWaves) {
    // Both meter values, 0.52 and then 0.565, lie inside [0.2, 1], so waveIntensity passes them
    // through unchanged.
    VorlixPerformModeOverlayView view(QStringLiteral("PAD · KICK"), QStringLiteral("One-shot · slot 1"), 0.52,
                                      QStringLiteral("1"));
    view.resize(1920, 1080);
    view.show();
    // Waiting for exposure and flushing pending events before installing the filter keeps the
    // first full paint out of the gathered region. Only repaints caused by setContent are counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    PaintedArea area;
    view.installEventFilter(&area);

    view.setContent(QStringLiteral("PAD · SNARE"), QStringLiteral("One-shot · slot 2"), 0.565,
                    QStringLiteral("2"));
    ASSERT_TRUE(test::waitUntil([&] { return !area.painted.isEmpty(); }, 20000));
    const QRect painted = area.painted.boundingRect();
    // The repainted bounding box must stay under a quarter of the display's area, that is under
    // 518,400 square pixels on 1920 × 1080.
    EXPECT_LT(static_cast<double>(painted.width()) * painted.height(), 0.25 * 1920 * 1080)
        << painted.width() << " x " << painted.height();
    // Every laid-out block, including waves and footer, must lie inside what was repainted, so
    // nothing is left showing the old content.
    for (const auto& block : view.layout(view.size())) {
        EXPECT_TRUE(painted.contains(block.rect.toAlignedRect())) << block.text.toStdString();
    }

    // What the window shows equals a picture drawn from scratch, waves aside (they move).
    // Drawn over black, a translucent picture's colours are its premultiplied ones, as a
    // window's picture without an alpha channel holds them.
    const QImage* shown = static_cast<const QImage*>(view.backingStore()->paintDevice());
    QImage fresh(view.size(), shown->format());
    fresh.fill(shown->hasAlphaChannel() ? Qt::transparent : Qt::black);
    view.render(&fresh);
    QRect waves;
    for (const auto& block : view.layout(view.size())) {
        if (block.element == VorlixPerformModeOverlayView::Element::Waves) {
            // The waves block is excluded with an 8-pixel margin on each side, because the waves
            // keep moving between the window's last paint and the fresh render.
            waves = block.rect.toAlignedRect().adjusted(-8, -8, 8, 8);
        }
    }
    int largest = 0;
    for (int y = 0; y < fresh.height(); ++y) {
        for (int x = 0; x < fresh.width(); ++x) {
            if (waves.contains(x, y)) {
                continue;
            }
            const QRgb seen = shown->pixel(x, y);
            const QRgb drawn = fresh.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(seen) - qRed(drawn)), std::abs(qGreen(seen) - qGreen(drawn)),
                          std::abs(qBlue(seen) - qBlue(drawn)), std::abs(qAlpha(seen) - qAlpha(drawn))});
        }
    }
    // Outside the waves, no channel of any pixel may differ by more than 2 between the partial
    // repaint and the full render.
    EXPECT_LE(largest, 2);
}

// Texts drawn once are kept for the flashes after: each flash still shows its own title,
// spanning its own place, whichever flashes drew theirs before on whichever display.
TEST(PerformModeOverlayView, EachFlashShowsItsOwnTitleInItsPlaceWhateverWasDrawnBefore) {
    const struct {
        const char* name;
        QString title;
        QString keyCaption;
        QSize size;
    } flashes[] = {
        {"a kick on a wide display", QStringLiteral("PAD · KICK"), QStringLiteral("1"), QSize(1920, 1080)},
        {"the same on a narrow one", QStringLiteral("PAD · KICK"), QStringLiteral("1"), QSize(900, 700)},
        {"the same without a key", QStringLiteral("PAD · KICK"), QString(), QSize(900, 700)},
        {"a longer title", QStringLiteral("PAD · SNARE DRUM"), QStringLiteral("2"), QSize(900, 700)},
        {"the kick again on the wide display", QStringLiteral("PAD · KICK"), QStringLiteral("1"),
         QSize(1920, 1080)},
    };
    // Each flash builds a new view on the same title texts and sizes, so any text pictures kept
    // from earlier flashes can be reused. The title's ink must still span its own block.
    for (const auto& flash : flashes) {
        SCOPED_TRACE(flash.name);
        VorlixPerformModeOverlayView view(flash.title, QStringLiteral("KIT 1"), 0.5, flash.keyCaption);
        view.resize(flash.size);
        QImage image(flash.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        const QRect title = blockOf(view.layout(QSizeF(flash.size)), Element::Title).rect.toAlignedRect();

        // The title's ink across the rows of its block (no other text shares them), give or take
        // the letters' side bearings.
        int left = image.width();
        int right = -1;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).blue() > 230) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << "no title drawn";
        // The 6-pixel tolerance covers the gap between a glyph's ink and its advance box at both
        // ends of the line.
        EXPECT_NEAR(left, title.left(), 6);
        EXPECT_NEAR(right, title.right(), 6);
    }
}

// A text kept as a picture is told from another of the same size by what it says: a flash
// whose text changes to one exactly as wide shows the new one, not the picture of the old.
TEST(PerformModeOverlayView, ATextChangedToOneOfTheSameSizeShowsTheNewOne) {
    const struct {
        Element element;
        QString title;
        QString subtitle;
        QString keyCaption;
    } changes[] = {
        {Element::KeyCaption, QStringLiteral("PAD · 1"), QStringLiteral("KIT 1"), QStringLiteral("2")},
        {Element::Title, QStringLiteral("PAD · 2"), QStringLiteral("KIT 1"), QStringLiteral("1")},
        {Element::Subtitle, QStringLiteral("PAD · 1"), QStringLiteral("KIT 2"), QStringLiteral("1")},
    };
    const QSize size(900, 700);
    // Renders a new view on the given texts and returns just the chosen block's pixels. It also
    // writes that block's aligned rect through the pointer so the caller can compare positions.
    const auto picture = [&](const QString& title, const QString& subtitle, const QString& keyCaption,
                             Element element, QRect* rect) {
        VorlixPerformModeOverlayView view(title, subtitle, 0.5, keyCaption);
        view.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        *rect = blockOf(view.layout(QSizeF(size)), element).rect.toAlignedRect();
        return image.copy(*rect);
    };
    // Each case changes exactly one element's text to another of the same width and leaves the
    // other two as in the baseline "PAD · 1", "KIT 1", "1".
    for (const auto& change : changes) {
        SCOPED_TRACE(static_cast<int>(change.element));
        QRect before;
        QRect after;
        const QImage old = picture(QStringLiteral("PAD · 1"), QStringLiteral("KIT 1"), QStringLiteral("1"),
                                   change.element, &before);
        const QImage changed =
            picture(change.title, change.subtitle, change.keyCaption, change.element, &after);
        // Digits are equally wide, so both texts lie in the same place.
        ASSERT_EQ(before, after);
        EXPECT_NE(old, changed) << "the old text is shown";
    }
}

// Counts the events by which a window lays itself out anew.
class LayoutCounter : public QObject {
  public:
    // Resize and Move events are counted together as layouts, because either one makes the window
    // lay itself out anew.
    int layouts = 0;
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            ++layouts;
        } else if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// For both backdrops the window gets its geometry, a native window and prepared content before
// show. Showing it must then reach its first paint without any Resize or Move event.
TEST(PerformModeOverlayView, APreparedWindowIsShapedAheadAndShownWithoutLayingItselfOutAgain) {
    using Backdrop = VorlixPerformModeOverlayView::Backdrop;
    for (const Backdrop backdrop : {Backdrop::card, Backdrop::dimmedDisplay}) {
        SCOPED_TRACE(static_cast<int>(backdrop));
        VorlixPerformModeOverlayView view(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                                          QStringLiteral("1"), backdrop);
        view.setGeometry(120, 80, 640, 480);
        // Calling winId forces the native window to exist now, so the later show does not create
        // it.
        static_cast<void>(view.winId());
        view.prepareContent();
        // A card's rounded corners are cut out before it is ever shown.
        EXPECT_EQ(view.mask().isEmpty(), backdrop == Backdrop::dimmedDisplay);

        LayoutCounter counter;
        // Installed after all preparation, so only events caused by show are counted.
        view.installEventFilter(&counter);
        view.show();
        ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }, 20000));
        EXPECT_EQ(counter.layouts, 0) << "laid out again when first shown";
        view.hide();
    }
}

// A window shown unseen is mapped at opacity 0 with its waves still, shows nothing, and hides
// itself after its first paint. If stopShowingUnseen takes it over before then, it stays visible,
// animates and draws dimmed content.
TEST(PerformModeOverlayView, ShownUnseenItDrawsNothingAndHidesAfterItsFirstPaintUnlessAFlashTakesIt) {
    VorlixPerformModeOverlayView view(QStringLiteral("PAD · KICK"), QStringLiteral("KIT 1"), 0.5,
                                      QStringLiteral("1"));
    view.resize(640, 480);
    // Opacity starts at 1 so that the 0 checked below must have been set by showUnseen.
    view.setWindowOpacity(1.0);
    PaintCounter counter;
    view.installEventFilter(&counter);

    // Alone: mapped fully transparent at opacity 0, waves still, then hidden again.
    view.showUnseen();
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isShownUnseen());
    EXPECT_EQ(view.windowOpacity(), 0.0);
    EXPECT_FALSE(view.isAnimating());
    // Converted to non-premultiplied ARGB32 so each scan line can be read as QRgb values and
    // tested by alpha alone.
    const QImage unseen = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < unseen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(unseen.constScanLine(y));
        inked += static_cast<int>(
            std::count_if(line, line + unseen.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; }));
    }
    EXPECT_EQ(inked, 0) << "something of the window could be seen";
    // Hiding again happens through the event loop after the first paint, so the test waits for it
    // rather than checking at once.
    ASSERT_TRUE(test::waitUntil([&] { return !view.isVisible(); }, 20000)) << "never hidden again";
    EXPECT_GT(counter.paints, 0);
    EXPECT_FALSE(view.isShownUnseen());

    // Taken by a flash before it hid: it stays, draws its content and moves its waves.
    view.showUnseen();
    view.stopShowingUnseen();
    EXPECT_FALSE(view.isShownUnseen());
    EXPECT_TRUE(view.isAnimating());
    // Reset, then more than one paint is required, because a window still in the unseen state
    // would hide after its first one.
    counter.paints = 0;
    // Past its first paint, after which a window shown unseen hides.
    EXPECT_TRUE(test::waitUntil([&] { return counter.paints > 1; }, 20000)) << "the waves do not move";
    EXPECT_TRUE(view.isVisible()) << "hidden under the flash that took it";
    // Dimmed, under the glow.
    const QColor corner = view.grab().toImage().pixelColor(2, 2);
    // The corner's alpha must be at least the dimming opacity, less a small tolerance, showing
    // that the dimmed backdrop is now drawn.
    EXPECT_GE(corner.alphaF(), VorlixPerformModeOverlayView::dimmingOpacity - 0.02);
    view.hide();
}

} // namespace
} // namespace vorlix
