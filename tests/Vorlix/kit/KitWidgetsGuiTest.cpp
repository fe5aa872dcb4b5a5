/*
 * Tests the kit's widgets and drawing helpers against real Qt widgets and images. Covered are the
 * glass card with its kept picture, the neon button and toggle, the stepped TintedSlider, direct
 * pixel fills, the grid backdrop, text labels, the kept scroll bar, label buttons, the activity
 * spinner, focus binding, alerts, symbol glyphs and glow sprites. Most checks render onto black or
 * into an image and compare sampled pixels, or whole images, with what a plain QPainter draws. The
 * test support helpers save screenshots, measure the largest pixel difference and detect fills
 * handed to the painter's helpers.
 */
#include "Vorlix/kit/ActivitySpinner.h"
#include "Vorlix/kit/Alert.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/FocusBinding.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GlassPanel.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/kit/GridPattern.h"
#include "Vorlix/kit/KeptPicture.h"
#include "Vorlix/kit/KeptScrollBar.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/NeonButton.h"
#include "Vorlix/kit/PixelFill.h"
#include "Vorlix/kit/Symbols.h"
#include "Vorlix/kit/TextLabel.h"
#include "Vorlix/kit/TintedSlider.h"
#include "Vorlix/kit/ToggleSwitch.h"

#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/PainterHelpers.h"
#include "Vorlix/support/PictureCompare.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace vorlix {
namespace {

// The sum of the three channels. It is 0 only for pure black, which makes it a quick test of
// whether anything was drawn at a point.
int kitBrightness(const QColor& colour) {
    return colour.red() + colour.green() + colour.blue();
}

// A black window to draw kit pieces on, as the deck's dark background would.
QWidget* blackBackdrop(QSize size) {
    // The caller owns the returned widget, and the tests wrap it in a unique_ptr. Widgets parented
    // to it are deleted along with it.
    auto* backdrop = new QWidget;
    // Filling with a black palette makes every pixel that nothing else draws grab as exact black.
    backdrop->setAutoFillBackground(true);
    backdrop->setPalette(QPalette(Qt::black));
    backdrop->resize(size);
    return backdrop;
}

TEST(GlassPanel, PadsItsContentOnAFaintCardWithABrighterTopLeftEdge) {
    std::unique_ptr<QWidget> backdrop(blackBackdrop({240, 140}));
    auto* content = new QWidget;
    content->setMinimumSize(100, 50);
    auto* panel = new GlassPanel(content, backdrop.get());
    panel->setGeometry(10, 10, 220, 120);
    backdrop->show();
    QCoreApplication::processEvents();
    // The content's geometry is relative to the 220 x 120 panel. 220 - 16 - 188 = 16 and 120 - 16
    // - 88 = 16, so the content is padded by 16 pixels on every side.
    EXPECT_EQ(content->geometry(), QRect(16, 16, 188, 88));

    const QImage image = backdrop->grab().toImage();
    image.save(test::screenshotPath(QStringLiteral("glass-panel.png")));
    // White at 3 % over black.
    const QColor fill = image.pixelColor(120, 70);
    // White at 3 % over black is 0.03 * 255 ≈ 7.65, so about 8 per channel.
    EXPECT_NEAR(fill.red(), 8, 2);
    // Equal red and blue mean the fill is a neutral grey with no tint.
    EXPECT_EQ(fill.red(), fill.blue());
    // The outline runs from white 10 % at the top left to 5 % at the bottom right.
    const int topEdge = kitBrightness(image.pixelColor(40, 10));
    const int bottomEdge = kitBrightness(image.pixelColor(200, 129));
    EXPECT_GT(topEdge, kitBrightness(fill) + 6);
    EXPECT_GT(topEdge, bottomEdge);
    // Nothing outside the card.
    EXPECT_EQ(kitBrightness(image.pixelColor(5, 5)), 0);
}

// The first frame draws the card straight on and the picture for later repaints is made
// after it: both must show the same card, and a repaint of a part must match the whole.
TEST(GlassPanel, RepaintsFromItsPictureMatchTheFirstFrame) {
    std::unique_ptr<QWidget> backdrop(blackBackdrop({240, 140}));
    auto* panel = new GlassPanel(new QWidget, backdrop.get());
    panel->setGeometry(10, 10, 220, 120);
    backdrop->show();
    // This grab comes before the event loop turns, so it shows the card drawn straight on.
    const QImage first = backdrop->grab().toImage();
    // Turning the event loop lets the panel keep its picture, so the second grab is painted from
    // that picture.
    QCoreApplication::processEvents();
    const QImage later = backdrop->grab().toImage();
    EXPECT_EQ(later, first);
    QImage part(first.size(), first.format());
    part.fill(Qt::black);
    {
        QPainter painter(&part);
        // The two regions split the panel at x = 40. Each is rendered at the panel's offset of 10
        // plus the region's own x, so together the pieces tile the panel exactly.
        panel->render(&painter, QPoint(10, 10), QRegion(0, 0, 40, 120));
        panel->render(&painter, QPoint(50, 10), QRegion(40, 0, 180, 120));
    }
    EXPECT_EQ(part.copy(10, 10, 220, 120), first.copy(10, 10, 220, 120));
}

// A panel taller than its window keeps no picture of its card: one would be larger than
// anything on screen and made again at every change of the panel's size. Drawn straight on in
// parts, on screen or into an image, it shows exactly what the whole card shows there.
TEST(GlassPanel, APanelLargerThanItsWindowDrawsWhatIsAskedStraightOn) {
    std::unique_ptr<QWidget> window(blackBackdrop({240, 300}));
    auto* tall = new GlassPanel(new QWidget, window.get());
    // The panel is 6000 high and starts 2000 above a window that is only 300 high.
    tall->setGeometry(10, -2000, 220, 6000);
    auto* small = new GlassPanel(new QWidget, window.get());
    small->setGeometry(10, 10, 220, 120);
    window->show();
    // The window is painted, the event loop turns so that any picture would be kept, and the
    // window is painted again. keepsPicture() then reflects the steady state rather than the first
    // frame.
    window->repaint();
    QCoreApplication::processEvents();
    window->repaint();
    EXPECT_FALSE(tall->keepsPicture());
    EXPECT_TRUE(small->keepsPicture());

    // The reference is the whole tall card rendered in one pass.
    QImage whole(220, 6000, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::black);
    {
        QPainter painter(&whole);
        tall->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // Slices from the top, the middle and the bottom of the card, each rendered on its own.
    for (const QRect& part : {QRect(0, 0, 220, 90), QRect(0, 2500, 220, 300), QRect(0, 5900, 220, 100)}) {
        SCOPED_TRACE(part.y());
        QImage drawn(220, 6000, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::black);
        {
            QPainter painter(&drawn);
            // Rendering at the part's own top-left puts its pixels at the same coordinates they
            // have in the reference.
            tall->render(&painter, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        }
        EXPECT_EQ(drawn.copy(part), whole.copy(part));
    }
    // On screen, drawn in the window's own frame: the same pixels.
    small->hide();
    // The grab is converted so that its format matches the reference's, since QImage equality
    // compares formats too.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The panel's top sits at y = -2000, so window rows 0 to 299 show card rows 2000 to 2299 in
    // columns 10 to 229.
    EXPECT_EQ(shown.copy(10, 0, 220, 300), whole.copy(0, 2000, 220, 300));
    EXPECT_FALSE(tall->keepsPicture());
    // The middle shows the card's fill between its two side edges.
    EXPECT_GT(kitBrightness(whole.pixelColor(110, 3000)), 0);
    // Column 0 is the card's side edge, which must be brighter than the fill in the middle.
    EXPECT_GT(kitBrightness(whole.pixelColor(0, 3000)), kitBrightness(whole.pixelColor(110, 3000)));
}

// A kept picture's first paint draws straight on and keeps the picture when the event loop
// turns; repaints that come before that turn make it at once instead of drawing again. On a
// display of two device pixels a point the picture is kept at that density: every copy, of
// the whole or of a part, shows the pixels drawing straight on would, to the device pixel.
TEST(KeptPicture, DrawsStraightOnceThenCopies) {
    const QSize size(20, 20);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QObject owner;
        KeptPicture picture;
        int draws = 0;
        // Lines half a point wide and a mark off the middle: one device pixel each at twice
        // the density, which a picture kept at one pixel a point would blur, and a copy taken
        // from the wrong place would move.
        const auto pattern = [](QPainter& painter) {
            painter.fillRect(QRectF(0, 0, 20, 20), Qt::red);
            painter.fillRect(QRectF(3.5, 1, 0.5, 18), Qt::green);
            painter.fillRect(QRectF(1, 12.5, 18, 0.5), Qt::blue);
            painter.fillRect(QRectF(13, 4, 3, 2), Qt::white);
        };
        const auto draw = [&draws, &pattern](QPainter& painter) {
            ++draws;
            pattern(painter);
        };
        // A black image of size * ratio device pixels, tagged with the ratio so that painting in
        // points lands on the right pixels.
        const auto blank = [&] {
            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            return image;
        };
        QImage expected = blank();
        {
            QPainter painter(&expected);
            pattern(painter);
        }
        QImage target = blank();
        const auto paint = [&](const QRegion& region) {
            QPainter painter(&target);
            // Passing the owner object lets the picture defer its keeping until the event loop
            // turns.
            picture.paint(painter, region, size, ratio, draw, &owner);
        };
        paint(QRegion(0, 0, 20, 20));
        // The first paint draws straight on, once, and must match the reference exactly.
        EXPECT_EQ(draws, 1);
        EXPECT_EQ(test::largestDifference(target, expected), 0) << "drawn straight on";
        // These two paints come before the event loop turns. The first makes the picture at once,
        // which is the second draw, and later paints copy from it.
        paint(QRegion(0, 0, 20, 20));
        paint(QRegion(0, 0, 20, 20));
        QCoreApplication::processEvents();
        target = blank();
        paint(QRegion(0, 0, 20, 20));
        EXPECT_EQ(draws, 2) << "drawn straight once, then into the picture once";
        // A copy from the picture may differ by 1 per channel, unlike the straight draw.
        EXPECT_LE(test::largestDifference(target, expected), 1) << "copied whole";
        // A part repainted from the picture: its own pixels, and nothing around it.
        const QRect part(3, 11, 12, 4);
        target = blank();
        paint(QRegion(part));
        // The part converted to device pixels. At ratio 2, (3, 11, 12 x 4) becomes (6, 22, 24 x
        // 8).
        const QRect pixels(part.topLeft() * ratio, part.size() * ratio);
        EXPECT_LE(test::largestDifference(target.copy(pixels), expected.copy(pixels)), 1) << "copied in part";
        // The pixels just outside the part's corners must stay black, so a copied part does not
        // spill beyond its region.
        EXPECT_EQ(target.pixelColor(pixels.left() - 1, pixels.top() - 1), QColor(Qt::black));
        EXPECT_EQ(target.pixelColor(pixels.right() + 1, pixels.bottom() + 1), QColor(Qt::black));
        EXPECT_EQ(draws, 2);
    }
}

// A kept layer is drawn anew exactly when its key changes: its size, its pixel ratio or the
// generation its widget bumps. A new drawing starts from a clear picture, in the same
// memory while the size holds.
TEST(KeptPicture, DrawsAnewOnlyWhenItsSizeRatioOrGenerationChanges) {
    struct Step {
        const char* what;
        QSize size;
        qreal ratio;
        bool bump;
        bool drawn;
    };
    // Each step gives the key to ask with and whether a drawing is expected. bump calls changed()
    // to start a new generation. At 2.01, 30 x 12 points still comes to 60 x 24 pixels, yet the
    // ratio is part of the key, so the picture is drawn again.
    const std::vector<Step> steps = {
        {"the first picture", QSize(20, 10), 1.0, false, true},
        {"the same key", QSize(20, 10), 1.0, false, false},
        {"a new generation", QSize(20, 10), 1.0, true, true},
        {"that generation again", QSize(20, 10), 1.0, false, false},
        {"a wider layer", QSize(30, 10), 1.0, false, true},
        {"a taller layer", QSize(30, 12), 1.0, false, true},
        {"a finer display", QSize(30, 12), 2.0, false, true},
        {"the finer display again", QSize(30, 12), 2.0, false, false},
        {"a ratio that rounds to the same pixels", QSize(30, 12), 2.01, false, true},
        {"back to one pixel a point, and a new generation", QSize(30, 12), 1.0, true, true},
        {"nothing changed", QSize(30, 12), 1.0, false, false},
    };
    KeptPicture picture;
    int draws = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.bump) {
            picture.changed();
        }
        // The memory address is recorded only when a picture is already kept.
        const uchar* memoryBefore = picture.isKept() ? picture.picture().constBits() : nullptr;
        const QSize pixelsBefore = picture.picture().size();
        // Drawings cover the left and the right half in turn, so a half left from the one
        // before would show.
        const bool left = draws % 2 == 0;
        const bool drew = picture.make(step.size, step.ratio, [&](QPainter& painter) {
            ++draws;
            const qreal half = step.size.width() / 2.0;
            painter.fillRect(QRectF(left ? 0 : half, 0, half, step.size.height()), Qt::red);
        });
        EXPECT_EQ(drew, step.drawn);
        ASSERT_TRUE(picture.isCurrent(step.size, step.ratio));
        const QImage& kept = picture.picture();
        EXPECT_EQ(kept.size(), step.size * step.ratio);
        EXPECT_EQ(kept.devicePixelRatio(), step.ratio);
        // The expected half follows the latest drawing even when this step drew nothing, so a kept
        // picture must still show the half drawn before.
        const bool lastLeft = (draws - 1) % 2 == 0;
        const int inside = lastLeft ? 0 : kept.width() - 1;
        const int outside = lastLeft ? kept.width() - 1 : 0;
        EXPECT_EQ(kept.pixelColor(inside, 0), QColor(Qt::red)) << "the drawing shows";
        // The opposite half's corner must be transparent, which shows that a new drawing started
        // from a clear picture and not over the old half.
        EXPECT_EQ(kept.pixelColor(outside, kept.height() - 1).alpha(), 0) << "and nothing else";
        // When the pixel size stays the same, for example after a new generation or at ratio 2.01,
        // the redraw must reuse the same buffer.
        if (step.drawn && pixelsBefore == kept.size()) {
            EXPECT_EQ(kept.constBits(), memoryBefore) << "drawn into the same memory";
        }
    }
    // Every step marked drawn adds exactly one drawing, so the total equals the number of such
    // steps (7).
    EXPECT_EQ(draws, static_cast<int>(std::count_if(steps.begin(), steps.end(),
                                                    [](const Step& step) { return step.drawn; })));

    // A layer written pixel by pixel keeps the same key.
    KeptPicture pixels;
    int writes = 0;
    // makePixels must hand over a clear ARGB32 premultiplied image. Setting one pixel to green
    // leaves a mark that the last check reads.
    const auto write = [&writes](QImage& image) {
        ++writes;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0) << "handed over clear";
        image.setPixelColor(3, 3, Qt::green);
    };
    EXPECT_TRUE(pixels.makePixels(QSize(8, 8), 1.0, write));
    EXPECT_FALSE(pixels.makePixels(QSize(8, 8), 1.0, write));
    pixels.changed();
    EXPECT_TRUE(pixels.makePixels(QSize(8, 8), 1.0, write));
    // A change of ratio alone is enough to redraw the pixels.
    EXPECT_TRUE(pixels.makePixels(QSize(8, 8), 2.0, write));
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(pixels.picture().pixelColor(3, 3), QColor(Qt::green));

    // An empty layer keeps nothing and draws nothing.
    KeptPicture empty;
    // A layer of zero width keeps nothing, and the drawing callback must never run.
    EXPECT_FALSE(empty.make(QSize(0, 10), 1.0, [](QPainter&) { ADD_FAILURE() << "drew an empty layer"; }));
    EXPECT_FALSE(empty.isKept());
}

TEST(GlassPanel, ReplacingTheContentDeletesTheOldOne) {
    GlassPanel panel(new QWidget);
    // The QPointer becomes null once the old content is deleted.
    QPointer<QWidget> old = panel.content();
    auto* next = new QWidget;
    panel.setContent(next);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(panel.content(), next);
    EXPECT_EQ(next->parentWidget(), &panel);
}

TEST(NeonButton, StaysSixtyByFiftyAndActsOncePerClick) {
    int actions = 0;
    NeonButton button(QStringLiteral("keyboard"), QStringLiteral("A CAPTION FAR TOO WIDE FOR THE TILE"),
                      Color::named(NamedColor::purple), [&actions] { ++actions; });
    button.show();
    // A caption far too wide for the tile must not change its fixed 60 x 50 size.
    EXPECT_EQ(button.size(), QSize(60, 50));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
}

TEST(ToggleSwitch, OnlyTheTrackFlipsAndShowingEmitsNothing) {
    ToggleSwitch toggle(QStringLiteral("KEYBOARD 1-8"), ToggleSwitch::neon());
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    // Setting the state from code must not emit toggled; only a click does.
    toggle.setOn(true);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(toggled.count(), 0);

    // A click at the centre of the track flips the switch and emits the new state, which is false
    // here.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center());
    EXPECT_FALSE(toggle.isOn());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.at(0).at(0).toBool());

    // A point 4 pixels from the right edge at mid height; the assertion below confirms it lies
    // outside the track.
    const QPoint onCaption(toggle.width() - 4, toggle.height() / 2);
    ASSERT_FALSE(toggle.trackRect().contains(onCaption));
    // A click on the caption must neither flip the switch nor emit.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, onCaption);
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(toggled.count(), 1);
}

TEST(ToggleSwitch, TheOnKnobGlowsCyanAndTheOffKnobNotAtAll) {
    std::unique_ptr<QWidget> backdrop(blackBackdrop({120, 40}));
    auto* toggle = makeNeonToggle(QStringLiteral("Erase Mode"), backdrop.get());
    toggle->setGeometry(QRect(QPoint(10, 5), toggle->sizeHint()));
    backdrop->show();
    const QRect track = toggle->trackRect().translated(toggle->pos());
    // Just past the knob's edge, inside the track's end, above the track.
    const QPoint onGlow(track.right() - 10, track.top() - 2);
    const QPoint offGlow(track.left() + 10, track.top() - 2);
    toggle->setOn(false);
    QImage image = backdrop->grab().toImage();
    // While off, the knob side shows nothing at all: the pixel is pure black.
    EXPECT_EQ(kitBrightness(image.pixelColor(offGlow)), 0);
    toggle->setOn(true);
    image = backdrop->grab().toImage();
    const QColor glow = image.pixelColor(onGlow);
    // While on, blue outweighs red above the knob, which is the cyan glow.
    EXPECT_GT(glow.blue(), glow.red());
    EXPECT_GT(glow.blue(), 10);
}

TEST(TintedSlider, WritesOnlyOnItsStepGridAndShowsAnyValue) {
    // A range of whole steps has exactly one position per step and both ends, each written
    // as the decimal it stands for (numerator / denominator), from the nearest place on the track.
    const struct {
        double minimum;
        double maximum;
        double step;
        int firstNumerator;
        int lastNumerator;
        double denominator;
    } grids[] = {
        {0.0, 1.0, 0.1, 0, 10, 10},
        {0.0, 1.0, 0.25, 0, 4, 4},
        {0.05, 1.25, 0.01, 5, 125, 100},
        {0.25, 1.5, 0.01, 25, 150, 100},
        {-12.0, 12.0, 0.01, -1200, 1200, 100},
        {60, 190, 1, 60, 190, 1},
    };
    for (const auto& grid : grids) {
        SCOPED_TRACE(testing::Message() << grid.minimum << "..." << grid.maximum << " by " << grid.step);
        TintedSlider slider(grid.minimum, grid.maximum, grid.step, Color::named(NamedColor::cyan));
        const int steps = grid.lastNumerator - grid.firstNumerator;
        for (int position = 0; position <= steps; ++position) {
            // The expected value is computed as a quotient so that it equals the double written as
            // the decimal. For 0.05..1.25 by 0.01, position 25 expects 30 / 100 = 0.3.
            const double expected = (grid.firstNumerator + position) / grid.denominator;
            for (const double off : {-0.49, 0.0, 0.49}) {
                // Offsets of ±0.49 of a step around each position must snap to the same value. The
                // clamp keeps the two ends inside 0..1.
                const double fraction = std::clamp((position + off) / steps, 0.0, 1.0);
                ASSERT_EQ(slider.valueAt(fraction), expected)
                    << "position " << position << " from " << fraction;
            }
        }
        EXPECT_EQ(slider.valueAt(0.0), grid.minimum);
        EXPECT_EQ(slider.valueAt(1.0), grid.maximum);
        // Nowhere on the track gives a value of its own.
        std::set<double> written;
        // Twenty samples per step across the track must produce exactly steps + 1 distinct values,
        // one for each grid position.
        const int samples = steps * 20;
        for (int sample = 0; sample <= samples; ++sample) {
            written.insert(slider.valueAt(static_cast<double>(sample) / samples));
        }
        EXPECT_EQ(written.size(), static_cast<std::size_t>(steps + 1));
    }

    TintedSlider tempo(60, 190, 1, Color::named(NamedColor::cyan));
    EXPECT_EQ(tempo.valueAt(0.0), 60.0);
    // 60..190 spans 130. A fraction of 0.5 gives 60 + 65 = 125, and 0.3 gives 60 + 39 = 99. A
    // fraction of 1.7 is clamped to the top, 190.
    EXPECT_EQ(tempo.valueAt(0.5), 125.0);
    EXPECT_EQ(tempo.valueAt(0.3), 99.0);
    EXPECT_EQ(tempo.valueAt(1.7), 190.0);
    TintedSlider bus(0.25, 1.5, 0.01, Color::named(NamedColor::purple));
    // 0.25 + 0.032 * 1.25 = 0.25 + 0.04 = 0.29, written as the exact hundredth.
    EXPECT_EQ(bus.valueAt(0.032), 0.29);
    // A step of 0 means there is no grid, so the raw position 0.3712 comes back as the value.
    TintedSlider master(0.0, 1.0, 0.0, Color::named(NamedColor::pink));
    EXPECT_DOUBLE_EQ(master.valueAt(0.3712), 0.3712);

    // Showing a value outside the range rests the knob at the end and keeps the value.
    QSignalSpy moved(&bus, &TintedSlider::valueMoved);
    // 2.5 lies above 1.5 and is kept as given, with the knob resting at fraction 1. The value 0.1
    // below 0.25 rests it at 0.
    bus.setValue(2.5);
    EXPECT_EQ(bus.value(), 2.5);
    EXPECT_EQ(bus.fractionFor(bus.value()), 1.0);
    bus.setValue(0.1);
    EXPECT_EQ(bus.fractionFor(bus.value()), 0.0);
    EXPECT_EQ(moved.count(), 0);
}

TEST(TintedSlider, APressJumpsTheKnobAndEmitsTheValueThere) {
    TintedSlider tempo(60, 190, 1, Color::named(NamedColor::cyan));
    tempo.resize(216, 20);
    tempo.show();
    QSignalSpy moved(&tempo, &TintedSlider::valueMoved);
    // The track runs from 8 to 208: the middle is 125 bpm.
    QTest::mousePress(&tempo, Qt::LeftButton, {}, QPoint(108, 10));
    // Pressing and releasing at the same point emits exactly once, on the press.
    QTest::mouseRelease(&tempo, Qt::LeftButton, {}, QPoint(108, 10));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toDouble(), 125.0);
    EXPECT_EQ(tempo.value(), 125.0);
}

// Tempo, master, mixer, rack and import volume are all this slider: a press on the knob holds
// it where it is grabbed and changes nothing until the pointer moves, a press on the track
// moves the knob there, a drag keeps the grab's offset, and keys are the desk's, not its.
TEST(TintedSlider, GrabsItsKnobWhereHeldAndJumpsOnlyForAPressOnTheTrack) {
    struct Step {
        // A step is a press, move or release at an offset from the knob's starting centre, or a
        // key click.
        enum Kind { press, move, release, key } kind;
        // Pixels from the knob's centre at the start (press, move, release), or a key.
        qreal fromKnob = 0.0;
        Qt::Key keyPressed = Qt::Key_unknown;
    };
    const struct {
        const char* name;
        double minimum;
        double maximum;
        double step;
        double start;
        std::vector<Step> steps;
        std::vector<double> written;
        double end;
    } cases[] = {
        {"a click 5 px right of the tempo knob's centre",
         60,
         190,
         1,
         110,
         {{Step::press, 5}, {Step::release, 5}},
         {},
         110},
        {"a click 5 px left of a bass knob at 0 dB",
         -12,
         12,
         0.01,
         0,
         {{Step::press, -5}, {Step::release, -5}},
         {},
         0},
        {"a press off the grid on the knob writes nothing",
         60,
         190,
         1,
         110.4,
         {{Step::press, 3}, {Step::move, 3}, {Step::release, 3}},
         {},
         110.4},
        {"a press on the track 40 px right moves the knob there",
         60,
         190,
         1,
         110,
         {{Step::press, 40}, {Step::release, 40}},
         {136},
         136},
        {"a drag from 6 px right of the centre keeps the knob 6 px left of the pointer",
         60,
         190,
         1,
         110,
         {{Step::press, 6}, {Step::move, 17}, {Step::move, 27}, {Step::release, 27}},
         {117, 124},
         124},
        {"a drag from the track keeps the knob's centre under the pointer",
         0,
         1,
         0.01,
         0.5,
         {{Step::press, -50}, {Step::move, -60}, {Step::release, -60}},
         {0.25, 0.2},
         0.2},
        {"arrow and page keys are left to the desk",
         60,
         190,
         1,
         110,
         {{Step::key, 0, Qt::Key_Right}, {Step::key, 0, Qt::Key_Up}, {Step::key, 0, Qt::Key_PageUp}},
         {},
         110},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QWidget window;
        auto* slider = new TintedSlider(testCase.minimum, testCase.maximum, testCase.step,
                                        Color::named(NamedColor::cyan), &window);
        // The track runs 200 px, from 8 to 208.
        slider->setGeometry(0, 0, 216, 20);
        window.show();
        slider->setValue(testCase.start);
        QSignalSpy moved(slider, &TintedSlider::valueMoved);
        // The knob's centre may fall between pixels, so the offsets are applied to its exact x.
        const qreal knob = slider->knobCentre(testCase.start).x();
        for (const Step& step : testCase.steps) {
            const QPointF at(knob + step.fromKnob, 10);
            const QPointF global = slider->mapToGlobal(at);
            switch (step.kind) {
            case Step::press: {
                // The events are built and sent directly so that fractional positions reach the
                // slider; QTest's mouse helpers take whole points.
                QMouseEvent event(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
                QCoreApplication::sendEvent(slider, &event);
                break;
            }
            case Step::move: {
                // The move reports the left button as held, which is what makes it a drag.
                QMouseEvent event(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, {});
                QCoreApplication::sendEvent(slider, &event);
                break;
            }
            case Step::release: {
                QMouseEvent event(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
                QCoreApplication::sendEvent(slider, &event);
                break;
            }
            case Step::key:
                // The keys must leave the value alone and emit nothing.
                QTest::keyClick(slider, step.keyPressed);
                break;
            }
        }
        std::vector<double> written;
        for (const QList<QVariant>& signal : moved) {
            written.push_back(signal.at(0).toDouble());
        }
        ASSERT_EQ(written.size(), testCase.written.size());
        for (std::size_t index = 0; index < written.size(); ++index) {
            EXPECT_NEAR(written[index], testCase.written[index], 1e-9);
        }
        EXPECT_NEAR(slider->value(), testCase.end, 1e-9);
        // NoFocus keeps the slider from taking key presses.
        EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
    }
}

// The waveform's bars are blended straight into their picture: the same pixels as the
// painter's fill, over any background, clipped to the picture.
TEST(PixelFill, BlendsAsThePaintersFillDoes) {
    QImage background(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < background.height(); ++y) {
        for (int x = 0; x < background.width(); ++x) {
            // Colour and alpha vary across the background, so any error in blending over a pixel
            // shows somewhere.
            background.setPixelColor(
                x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256, (x * 4 + y) % 256));
        }
    }
    // The colours are opaque, translucent, fully transparent and at alpha 1. The areas lie inside,
    // off the left and bottom, off the right and top, and one has zero width.
    const QColor colours[] = {QColor(0, 255, 255), QColor(255, 64, 128, 77), QColor(10, 200, 30, 230),
                              QColor(0, 0, 0, 26), QColor(255, 255, 255, 0), QColor(128, 128, 128, 1)};
    const QRect areas[] = {QRect(3, 5, 9, 30), QRect(-4, 40, 20, 20), QRect(60, -2, 10, 10),
                           QRect(10, 10, 0, 5)};
    for (const QColor& colour : colours) {
        for (const QRect& area : areas) {
            SCOPED_TRACE(testing::Message()
                         << colour.name(QColor::HexArgb).toStdString() << " at " << area.x() << ", "
                         << area.y() << " " << area.width() << " × " << area.height());
            QImage expected = background;
            {
                QPainter painter(&expected);
                painter.fillRect(area, colour);
            }
            QImage filled = background;
            PixelFill::fillRect(filled, area, colour);
            int largest = 0;
            for (int y = 0; y < filled.height(); ++y) {
                for (int x = 0; x < filled.width(); ++x) {
                    const QRgb a = filled.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            // PixelFill may differ from QPainter by at most 1 in any channel, alpha included.
            EXPECT_LE(largest, 1);
        }
    }

    // A bar: whole device pixels, its corners rounded off by one.
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::transparent);
    // At ratio 2 the rectangle becomes 4.4, 6, 9.8 x 20 device pixels. The checks expect columns 4
    // to 13 and rows 6 to 25 to be filled, with only the corner pixels (4, 6) and (13, 25) left
    // clear.
    PixelFill::fillBar(picture, QRectF(2.2, 3.0, 4.9, 10.0), Qt::white);
    EXPECT_EQ(qAlpha(picture.pixel(4, 6)), 0) << "the top-left corner";
    EXPECT_EQ(qAlpha(picture.pixel(5, 6)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(4, 7)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(13, 25)), 0) << "the bottom-right corner";
    EXPECT_EQ(qAlpha(picture.pixel(13, 24)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(14, 10)), 0) << "right of the bar";
    EXPECT_EQ(qAlpha(picture.pixel(4, 26)), 0) << "below the bar";
}

TEST(GridPattern, LinesEveryFortyPixelsBelowTheEdge) {
    // Lines fall at multiples of 40 strictly below the extent. An extent of 80 gives 0 and 40, 81
    // adds 80, and 0 gives no lines.
    EXPECT_EQ(GridPattern::linePositions(80), (QList<qreal>{0, 40}));
    EXPECT_EQ(GridPattern::linePositions(81), (QList<qreal>{0, 40, 80}));
    EXPECT_EQ(GridPattern::linePositions(30), (QList<qreal>{0}));
    EXPECT_TRUE(GridPattern::linePositions(0).isEmpty());

    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    GridPattern::paint(painter, image.rect(), 1.0);
    painter.end();
    // (40, 20) lies on a vertical line, (20, 80) on a horizontal one, and (20, 20) between the
    // lines.
    EXPECT_GT(kitBrightness(image.pixelColor(40, 20)), 0);
    EXPECT_GT(kitBrightness(image.pixelColor(20, 80)), 0);
    EXPECT_EQ(kitBrightness(image.pixelColor(20, 20)), 0);
}

// The grid as one tiled fill of its 40-pixel tile over the whole area.
void paintTiledGrid(QPainter& painter, const QRectF& area, qreal opacity) {
    // The reference tile's first row and first column are white at half alpha. Tiled over the
    // area, it gives a line every 40 points from the area's top-left.
    QImage tile(40, 40, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    for (int i = 0; i < 40; ++i) {
        tile.setPixelColor(0, i, QColor::fromRgbF(1, 1, 1, 0.5));
        tile.setPixelColor(i, 0, QColor::fromRgbF(1, 1, 1, 0.5));
    }
    painter.save();
    // The grid's opacity is multiplied into whatever opacity the painter already has.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawTiledPixmap(area, QPixmap::fromImage(tile));
    painter.restore();
}

// A window-sized picture with a different colour in every pixel, at `ratio`.
QImage patternedPicture(QSize size, qreal ratio) {
    // The picture is opaque, so a grid drawn over it can be compared exactly.
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            line[x] = qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256);
        }
    }
    picture.setDevicePixelRatio(ratio);
    return picture;
}

TEST(GridPattern, DrawsTheTiledGridsPixelsWithoutHandingFillsToThePaintersHelpers) {
    struct Case {
        QSize size;
        qreal ratio;
        QRectF area;
        qreal painterOpacity;
        qreal opacity;
    };
    // The cases cover window sizes at ratios 1 and 2, an area offset inside the picture, and
    // painter opacities combined with the grid's own.
    const Case cases[] = {
        {{1100, 950}, 1.0, {0, 0, 1100, 950}, 1.0, 0.03}, {{1100, 950}, 2.0, {0, 0, 1100, 950}, 1.0, 0.03},
        {{300, 200}, 1.0, {13, 7, 250, 181}, 0.5, 1.0},   {{300, 200}, 2.0, {0, 0, 300, 200}, 0.8, 0.6},
        {{90, 79}, 1.0, {0, 0, 90, 79}, 1.0, 0.35},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message()
                     << row.size.width() << " × " << row.size.height() << " at " << row.ratio << ", opacity "
                     << row.painterOpacity << " × " << row.opacity);
        QImage expected = patternedPicture(row.size, row.ratio);
        {
            QPainter painter(&expected);
            painter.setOpacity(row.painterOpacity);
            paintTiledGrid(painter, row.area, row.opacity);
        }
        QImage drawn = patternedPicture(row.size, row.ratio);
        // GridPattern must draw the grid without handing fills to the painter's helpers and must
        // still match the tiled reference to the pixel.
        EXPECT_FALSE(test::paintNeedsPainterHelpers([&] {
            QPainter painter(&drawn);
            painter.setOpacity(row.painterOpacity);
            GridPattern::paint(painter, row.area, row.opacity);
        }));
        EXPECT_EQ(test::largestDifference(drawn, expected), 0);
    }
}

TEST(GridPattern, ABackdropShadesAsOneFillOfItsAreaWithoutThePaintersHelpers) {
    const QColor first = Color::hex(u"0a0a0f");
    const QColor middle = Color::hex(u"1a1a2e");
    const QColor last = Color::hex(u"0f0f1a");
    struct Case {
        QSize size;
        qreal ratio;
    };
    for (const Case row : {Case{{1100, 950}, 1.0}, Case{{1100, 950}, 2.0}, Case{{333, 1207}, 1.0},
                           Case{{2560, 1400}, 1.0}, Case{{64, 40}, 2.0}}) {
        SCOPED_TRACE(testing::Message()
                     << row.size.width() << " × " << row.size.height() << " at " << row.ratio);
        const QRectF area(QPointF(0, 0), QSizeF(row.size));
        QImage expected(row.size * row.ratio, QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(row.ratio);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            QLinearGradient gradient(area.topLeft(), area.bottomRight());
            // In ObjectMode, the stops 0,0 and 1,1 span the filled rectangle, so the gradient runs
            // diagonally across the whole area.
            gradient.setCoordinateMode(QGradient::ObjectMode);
            gradient.setStart(0, 0);
            gradient.setFinalStop(1, 1);
            gradient.setColorAt(0.0, first);
            gradient.setColorAt(0.5, middle);
            gradient.setColorAt(1.0, last);
            painter.fillRect(area, gradient);
            paintTiledGrid(painter, area, 0.03);
        }
        QImage drawn(expected.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(row.ratio);
        drawn.fill(Qt::transparent);
        EXPECT_FALSE(test::paintNeedsPainterHelpers([&] {
            QPainter painter(&drawn);
            GridPattern::paintBackdrop(painter, area, first, middle, last, 0.03);
        }));
        // paintBackdrop must reproduce the gradient plus the grid exactly, without the painter's
        // helpers.
        EXPECT_EQ(test::largestDifference(drawn, expected), 0);
        // The top-left pixel must be opaque, so the backdrop fully covers what lies beneath it.
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 255);
    }
}

TEST(PainterHelpers, AWindowSizedFillIsHandedToThemAndSeenSo) {
    // The check the kit's tests rely on sees the hand-over it is there to catch.
    QImage picture(1100, 950, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    // A window-sized translucent fill must be reported; otherwise the negative results of the grid
    // tests would prove nothing.
    EXPECT_TRUE(test::paintNeedsPainterHelpers(
        [&] {
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), QColor(255, 255, 255, 8));
        },
        300));
}

TEST(TextLabel, WrapsOntoItsLineLimitAndCutsTheRestShort) {
    TextLabel status(QStringLiteral("Mic on — tap or pat the lid (near mic) for kick, and again, and again"),
                     QFont(), Qt::gray);
    status.setMaximumLines(2);
    const QStringList lines = status.linesForWidth(140);
    // At 140 pixels the text wraps beyond two lines, so it is cut to two, with an ellipsis ending
    // the last.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
    EXPECT_EQ(status.heightForWidth(140), 2 * QFontMetrics(status.font()).height());

    TextLabel hint(status.text(), QFont(), Qt::gray);
    // A limit of 0 means no line limit: the text wraps onto as many lines as it needs and is never
    // cut.
    hint.setMaximumLines(0);
    EXPECT_GT(hint.linesForWidth(80).size(), 2);
    EXPECT_FALSE(hint.linesForWidth(80).join(QString()).contains(QStringLiteral("…")));

    TextLabel markup(QStringLiteral("<b>PAD</b>"), QFont(), Qt::white);
    // Markup is not interpreted for layout: the tags stay in the single line as plain text.
    EXPECT_EQ(markup.linesForWidth(500), QStringList{QStringLiteral("<b>PAD</b>")});
}

TEST(TextLabel, ALogShowsItsLastLinesAndLineFeedsBreakLines) {
    TextLabel log(QStringLiteral("one\ntwo\nthree\nfour\nfive"), QFont(), Qt::green);
    log.setMaximumLines(3);
    EXPECT_EQ(log.linesForWidth(500), (QStringList{"one", "two", "three…"}));
    log.setShowsLastLines(true);
    // Showing the last lines moves the cut to the front, so the ellipsis opens the first shown
    // line.
    EXPECT_EQ(log.linesForWidth(500), (QStringList{"…three", "four", "five"}));
    EXPECT_EQ(log.heightForWidth(500), 3 * QFontMetrics(log.font()).height());
    // A shorter text that fits within the limit shows without an ellipsis.
    log.setText(QStringLiteral("short\nlog"));
    EXPECT_EQ(log.linesForWidth(500), (QStringList{"short", "log"}));
}

TEST(TextLabel, ANewFontOrElisionLaysTheLinesOutAgain) {
    TextLabel hint(QStringLiteral("one two three four five six seven"), QFont(), Qt::gray);
    hint.setMaximumLines(0);
    QFont small;
    small.setPixelSize(10);
    hint.setFont(small);
    const qsizetype smallLines = hint.linesForWidth(120).size();
    QFont large;
    large.setPixelSize(30);
    hint.setFont(large);
    // Larger glyphs in the same width must wrap onto more lines.
    EXPECT_GT(hint.linesForWidth(120).size(), smallLines);

    TextLabel title(hint.text(), small, Qt::gray);
    // Without elision a narrow title keeps its whole text on one line.
    EXPECT_EQ(title.linesForWidth(40), QStringList{hint.text()});
    title.setElidesWhenNarrow(true);
    // With elision turned on, the same width cuts the text and ends it with an ellipsis.
    EXPECT_TRUE(title.linesForWidth(40).front().endsWith(QStringLiteral("…")));
}

// A label's size hints follow every change of its text and look: after each change they are
// those of a label made with that text and look, and a label given exactly its hint shows its
// whole text, neither cut short nor broken onto more lines than the hint's height holds.
TEST(TextLabel, ItsSizeHintsFollowEachChangeOfTextOrLook) {
    QFont small;
    small.setPixelSize(10);
    QFont large;
    large.setPixelSize(30);
    struct Look {
        QString text;
        QFont font;
        int lines = 1;
        bool elides = false;
    };
    const QString shortText = QStringLiteral("short");
    const QString longText = QStringLiteral("a much longer text than that");
    TextLabel label(shortText, small, Qt::gray);
    Look look{shortText, small};
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a longer text", [&] { label.setText(look.text = longText); }},
        {"a larger font", [&] { label.setFont(look.font = large); }},
        {"the short text again", [&] { label.setText(look.text = shortText); }},
        {"elided when narrow", [&] { label.setElidesWhenNarrow(look.elides = true); }},
        {"the long text, elided", [&] { label.setText(look.text = longText); }},
        {"two lines", [&] { label.setMaximumLines(look.lines = 2); }},
        {"a smaller font on two lines", [&] { label.setFont(look.font = small); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        (void)label.sizeHint();
        (void)label.minimumSizeHint();
        // The hints were asked for just before this change, so a cached hint that the change did
        // not drop would differ from the fresh label's.
        change();
        // A new label built with the accumulated text and look gives the hints the changed label
        // must match.
        TextLabel fresh(look.text, look.font, Qt::gray);
        fresh.setMaximumLines(look.lines);
        fresh.setElidesWhenNarrow(look.elides);
        EXPECT_EQ(label.sizeHint(), fresh.sizeHint());
        EXPECT_EQ(label.minimumSizeHint(), fresh.minimumSizeHint());
        label.resize(label.sizeHint());
        // At exactly its hint's width, the label shows its whole text on one line, with no
        // ellipsis.
        EXPECT_EQ(label.linesForWidth(label.width()), QStringList{look.text});
        EXPECT_LE(label.heightForWidth(label.width()), label.height());
    }
}

// Text from outside can be of any length: a label lays out only what its lines can show,
// however much it is given, and measures no more either.
TEST(TextLabel, LaysOutNoMoreTextThanItsLinesCanShow) {
    // A million characters, far more than any line limit allows.
    const QString huge = QStringLiteral("name ").repeated(200000);
    struct Case {
        int lines;
        bool showsLast;
    };
    for (const Case row : {Case{1, false}, Case{3, false}, Case{3, true}}) {
        SCOPED_TRACE(::testing::Message() << row.lines << " lines, last " << row.showsLast);
        TextLabel label(QString(), QFont(), Qt::gray);
        label.setMaximumLines(row.lines);
        label.setShowsLastLines(row.showsLast);
        label.setText(huge);
        // text() keeps everything it was given; only what is shown is limited.
        EXPECT_EQ(label.text(), huge);
        EXPECT_LE(label.shownText().size(), TextLabel::maximumCharactersPerLine * row.lines);
        const QStringList lines = label.linesForWidth(300);
        EXPECT_LE(lines.size(), row.lines);
        for (const QString& line : lines) {
            EXPECT_LE(line.size(), TextLabel::maximumCharactersPerLine);
        }
        // The hint is bounded by the widest glyph times the number of characters that can be
        // shown.
        EXPECT_LE(label.sizeHint().width(),
                  QFontMetrics(QFont()).maxWidth() * TextLabel::maximumCharactersPerLine * row.lines);
    }

    // Exactly as much as the lines can show is shown whole; one character more is cut at the
    // far end from the lines shown, and a character of two units at the cut goes whole.
    // Unlimited lines show a fixed number of lines' worth.
    for (const Case row : {Case{1, false}, Case{3, false}, Case{3, true}, Case{0, false}, Case{0, true}}) {
        SCOPED_TRACE(::testing::Message() << row.lines << " lines, last " << row.showsLast);
        // A limit of 0 lines shows unlimitedLinesShown lines' worth of characters.
        const qsizetype limit = TextLabel::maximumCharactersPerLine *
                                (row.lines > 0 ? row.lines : TextLabel::unlimitedLinesShown);
        const QString full(limit, u'a');
        const QString shorter(limit - 1, u'a');
        const QString emoji = QStringLiteral("😀");
        const struct {
            QString given;
            QString shown;
        } cases[] = {
            {full, full},
            {row.showsLast ? u'b' + full : full + u'b', full},
            {row.showsLast ? emoji + shorter : shorter + emoji, shorter},
        };
        for (const auto& sized : cases) {
            TextLabel label(QString(), QFont(), Qt::gray);
            label.setMaximumLines(row.lines);
            label.setShowsLastLines(row.showsLast);
            label.setText(sized.given);
            EXPECT_EQ(label.shownText(), sized.shown) << sized.given.size() << " units given";
        }
    }
}

// Invisible format characters could make a name read as something else (a right-to-left
// override before "3pm.exe" shows it as "exe.mp3"); they never reach the screen, while the joiners that
// shape scripts and emoji stay.
TEST(TextLabel, ShowsTextWithoutInvisibleFormatCharacters) {
    struct Case {
        QString given;
        QString shown;
    };
    // The override, embedding, isolate, directional mark, zero-width, soft hyphen and tag
    // characters are all removed. The emoji's zero-width joiner, the Persian non-joiner and a
    // combining accent are kept.
    const Case cases[] = {
        {QStringLiteral("\u202E3pm.exe"), QStringLiteral("3pm.exe")},
        {QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De"), QStringLiteral("abcde")},
        {QStringLiteral("\u2066left\u2069 \u2067right\u2069 \u2068first\u2069"),
         QStringLiteral("left right first")},
        {QStringLiteral("mark\u200E\u200F\u061C"), QStringLiteral("mark")},
        {QStringLiteral("zero\u200Bwidth\u2060joined\uFEFF"), QStringLiteral("zerowidthjoined")},
        {QStringLiteral("soft\u00ADhyphen"), QStringLiteral("softhyphen")},
        {QString::fromUcs4(U"tag\U000E0041\U000E0042ged"), QStringLiteral("tagged")},
        // Emoji joined into one, a Persian word with its non-joiner, Arabic, accents: kept.
        {QString::fromUcs4(U"\U0001F469\u200D\U0001F52C"), QString::fromUcs4(U"\U0001F469\u200D\U0001F52C")},
        {QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
         QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},
        {QStringLiteral("e\u0301t\u00E9"), QStringLiteral("e\u0301t\u00E9")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.given.toStdString());
        TextLabel label(row.given, QFont(), Qt::white);
        // text() keeps the original string; only the displayed lines are stripped.
        EXPECT_EQ(label.text(), row.given);
        // At 600 pixels each case fits on one line, so the single line is the whole shown text.
        EXPECT_EQ(label.linesForWidth(600), QStringList{row.shown});
    }
}

// The scroll bar as it shows over an opaque backdrop.
QImage scrollBarPicture(QScrollBar& bar) {
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    // An opaque backdrop means the bar's translucent parts are compared with that backdrop mixed
    // in.
    image.fill(QColor(20, 20, 30));
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(KeptScrollBar, LooksLikeTheStylesBarAfterEveryChange) {
    QScrollBar plain(Qt::Vertical);
    KeptScrollBar kept(Qt::Vertical);
    const std::vector<std::pair<const char*, std::function<void(QScrollBar&)>>> changes{
        {"at rest", [](QScrollBar& bar) { bar.setRange(0, 1000); }},
        {"scrolled", [](QScrollBar& bar) { bar.setValue(600); }},
        {"a longer page", [](QScrollBar& bar) { bar.setPageStep(800); }},
        {"a shorter range", [](QScrollBar& bar) { bar.setRange(0, 200); }},
        {"resized", [](QScrollBar& bar) { bar.resize(bar.width(), 150); }},
        {"disabled", [](QScrollBar& bar) { bar.setEnabled(false); }},
    };
    // Both bars get the same 14 x 400 size before any change.
    for (QScrollBar* bar : std::initializer_list<QScrollBar*>{&plain, &kept}) {
        bar->resize(14, 400);
    }
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Each change is applied to both bars, and after it the kept bar must look like the plain
        // one within 2 per channel.
        change(plain);
        change(kept);
        const QImage expected = scrollBarPicture(plain);
        const QImage shown = scrollBarPicture(kept);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_LE(test::largestDifference(shown, expected), 2);
    }
}

TEST(LabelButton, DimsToItsLooksOpacityWhileHeld) {
    LabelButton::Look look;
    look.fill = QColor(255, 255, 255);
    look.padding = QMargins(20, 10, 20, 10);
    look.pressedOpacity = 0.6;
    LabelButton button(QString(), look);
    button.resize(60, 30);
    const auto render = [&button] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    EXPECT_EQ(qAlpha(render().pixel(30, 15)), 255);
    button.setDown(true);
    // While held, the button's opacity of 0.6 makes the alpha 255 * 0.6 = 153.
    EXPECT_NEAR(qAlpha(render().pixel(30, 15)), 153, 2);
}

TEST(ActivitySpinner, TurnsOnlyWhileVisible) {
    ActivitySpinner spinner(QColor(0xa7, 0x8b, 0xfa), 0.9);
    EXPECT_EQ(spinner.sizeHint(), QSize(18, 18));
    EXPECT_FALSE(spinner.isTurning());
    spinner.show();
    EXPECT_TRUE(spinner.isTurning());
    const QImage image = spinner.grab().toImage();
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts as tinted when it is mostly opaque and its red and blue lie within 20
            // of the tint's.
            tinted += pixel.alpha() > 200 && std::abs(pixel.blue() - 0xfa) < 20 &&
                      std::abs(pixel.red() - 0xa7) < 20;
        }
    }
    EXPECT_GT(tinted, 5) << "the arc is drawn in the tint";
    spinner.hide();
    // Hiding the spinner stops it turning.
    EXPECT_FALSE(spinner.isTurning());
}

TEST(FocusBinding, FollowsTheFieldBothWays) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // The window must be active for setFocus to actually give a field focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    FocusBinding focus;
    focus.setFocused(true);
    // setFocused does nothing until a field is bound.
    EXPECT_FALSE(focus.isFocused()) << "nothing to focus before a field is bound";
    focus.bind(field);
    focus.setFocused(true);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(focus.isFocused());
    other->setFocus();
    // When focus moves to another field, isFocused follows it.
    EXPECT_FALSE(focus.isFocused());
    focus.setFocused(true);
    EXPECT_TRUE(field->hasFocus());
    focus.setFocused(false);
    EXPECT_FALSE(field->hasFocus());
    field->hide();
    focus.setFocused(true);
    // A hidden field cannot take focus, so asking for focus leaves the binding unfocused.
    EXPECT_FALSE(focus.isFocused());
}

TEST(Alert, ButtonsKeepTheirOrderAndRolesAndDismissBeforeActing) {
    QWidget window;
    window.show();
    QStringList events;
    QMessageBox* box = presentAlert(
        &window, QStringLiteral("Reset Everything?"), QStringLiteral("This will stop <all> playback."),
        {{QStringLiteral("Cancel"), AlertButton::Role::cancel, [&events] { events << "cancel"; }},
         {QStringLiteral("Reset"), AlertButton::Role::destructive, [&events] { events << "reset"; }}},
        [&events] { events << "dismissed"; });
    QPointer<QMessageBox> alive(box);
    EXPECT_EQ(box->text(), QStringLiteral("Reset Everything?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This will stop <all> playback."));
    // Plain text format means the "<all>" in the message shows literally and is not read as a tag.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 2);
    QAbstractButton* cancel = nullptr;
    QAbstractButton* reset = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        (button->text() == QStringLiteral("Cancel") ? cancel : reset) = button;
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
    EXPECT_EQ(box->buttonRole(reset), QMessageBox::DestructiveRole);
    // The Cancel role makes the cancel button both the escape button and the default.
    EXPECT_EQ(box->escapeButton(), cancel);
    EXPECT_EQ(box->defaultButton(), cancel);

    QTest::mouseClick(reset, Qt::LeftButton);
    // Clicking Reset first runs the dismissal callback and then Reset's own action.
    EXPECT_EQ(events, (QStringList{"dismissed", "reset"}));
    // Waits until the box has deleted itself after being dismissed.
    EXPECT_TRUE(test::waitUntil([&] { return alive.isNull(); }, 20000));
}

TEST(Symbols, UnknownNamesDrawNothingAndAreReportedOnce) {
    // Captures what the kit logs, to count the reports about unknown names.
    test::LogCapture log("vorlix.kit");
    EXPECT_FALSE(Symbols::glyph(u"play.fill").isNull());
    EXPECT_FALSE(Symbols::glyph(u"arrow.down.circle.fill").isNull());
    EXPECT_TRUE(Symbols::glyph(u"no.such.symbol").isNull());
    EXPECT_TRUE(Symbols::glyph(u"no.such.symbol").isNull());
    // An unknown name asked for twice is reported only once.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(QFontInfo(Symbols::font(15)).family().contains(QStringLiteral("Material")));

    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::draw(painter, image.rect(), u"no.such.symbol", Qt::white, 15);
    // Drawing an unknown name adds nothing; the play glyph alone fills the middle.
    Symbols::draw(painter, image.rect(), u"play.fill", Qt::white, 15);
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(20, 20)), 128) << "the play triangle covers the middle";
}

// Qt drops every font it has loaded when a font is added to its database: the symbol font
// is in before the first text, so the first symbol of a frame adds nothing.
TEST(Symbols, TheFirstSymbolAfterTheFirstTextLeavesQtsFontsLoaded) {
    const QFont text = Fonts::system(13, QFont::Bold);
    // Measuring text first loads a text font before the spy is attached.
    EXPECT_GT(QFontMetricsF(text).horizontalAdvance(QStringLiteral("PLAY")), 0.0);
    QSignalSpy databaseChanges(qGuiApp, &QGuiApplication::fontDatabaseChanged);

    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::draw(painter, image.rect(), u"play.fill", Qt::white, 15);
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(20, 20)), 128) << "the play triangle covers the middle";
    // Drawing the first symbol must not change the font database.
    EXPECT_EQ(databaseChanges.count(), 0);
}

TEST(GlowSprites, BlursOnceAndDrawsFromTheCache) {
    GlowSprites& sprites = GlowSprites::shared();
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // The sprite cache is shared across the process, so the count is taken relative to its value
    // before this test.
    const int before = sprites.spritesMade();
    const QRectF pad(30, 30, 40, 40);
    {
        QPainter painter(&image);
        sprites.drawRoundedRect(painter, pad, 10, Color::named(NamedColor::red, 0.8), 12);
    }
    // The glow spills beyond the shape and fades with the distance.
    const QColor near = image.pixelColor(26, 50);
    const QColor far = image.pixelColor(16, 50);
    EXPECT_GT(near.red(), far.red());
    EXPECT_GT(far.red(), 0);
    EXPECT_EQ(kitBrightness(image.pixelColor(2, 2)), 0);

    QImage other(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&other);
    sprites.drawRoundedRect(painter, pad.translated(7, 3), 10, Color::named(NamedColor::red, 0.8), 12);
    // The same shape, size and colour at another position reuses the cached blur.
    EXPECT_EQ(sprites.spritesMade(), before + 1) << "same shape, size and colour elsewhere: no new blur";
    sprites.drawRoundedRect(painter, pad, 10, Color::named(NamedColor::green, 0.8), 12);
    // A new colour needs a sprite of its own.
    EXPECT_EQ(sprites.spritesMade(), before + 2);
    painter.end();

    // On a display of two device pixels a point the glow lies where it does at one, as soft:
    // a sprite of its own density, not one made for the other and stretched or shrunk.
    QImage dense(200, 200, QImage::Format_ARGB32_Premultiplied);
    dense.setDevicePixelRatio(2.0);
    dense.fill(Qt::black);
    {
        QPainter densePainter(&dense);
        sprites.drawRoundedRect(densePainter, pad, 10, Color::named(NamedColor::red, 0.8), 12);
    }
    // Ratio 2 makes its own sprite rather than reusing the one made at ratio 1.
    EXPECT_EQ(sprites.spritesMade(), before + 3);
    for (const QPoint point : {QPoint(26, 50), QPoint(16, 50), QPoint(74, 50), QPoint(50, 84), QPoint(50, 50),
                               QPoint(8, 50), QPoint(2, 2)}) {
        SCOPED_TRACE(testing::Message() << point.x() << ", " << point.y());
        const int onePoint = image.pixelColor(point).red();
        // Both device pixels covering a point must be within 12 in red of the ratio-1 pixel at
        // that point.
        EXPECT_NEAR(dense.pixelColor(point * 2).red(), onePoint, 12);
        EXPECT_NEAR(dense.pixelColor(point * 2 + QPoint(1, 1)).red(), onePoint, 12);
    }
}

} // namespace
} // namespace vorlix
