#include "Vorlix/overlays/KeyPressOverlayView.h"

#include "Vorlix/deck/DeckHeader.h"
#include "Vorlix/deck/RootView.h"
#include "Vorlix/deck/TransportButton.h"
#include "Vorlix/deck/VorlixDeckView.h"
#include "Vorlix/kit/Color.h"
#include "Vorlix/overlays/DiscoOverlayView.h"
#include "Vorlix/overlays/LightBarView.h"
#include "Vorlix/overlays/VisualizerFixture.h"
#include "Vorlix/overlays/WaveBackgroundView.h"
#include "Vorlix/setup/FakeSetupServices.h"
#include "Vorlix/support/ModelFixture.h"
#include "Vorlix/support/PictureCompare.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlix {
namespace {

using test::VisualizerFixture;
using Motion = KeyPressBubble::Motion;

constexpr int deckWidth = 1100;
constexpr int deckHeight = 950;

double bubbleHueDistance(double a, double b) {
    const double distance = std::fmod(std::fabs(a - b), 1.0);
    return std::min(distance, 1.0 - distance);
}

// The layer drawn over the deck's dark background.
QImage picture(KeyPressOverlayView& layer) {
    QImage image(layer.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Color::hex(u"0a0a0f"));
    layer.render(&image);
    return image;
}

// A point inside a bubble's core, below its key's text and clear of its shadow, in layer
// coordinates.
QPoint coreSample(const KeyPressOverlayView::BubbleFrame& frame) {
    return (frame.centre + QPointF(0.0, 24.0 * frame.motion.scale)).toPoint();
}

// The bubble's core shows in its colour (nearer to it than to any of `others`), as bright
// as the bubble's fade allows.
void expectBubbleAt(const QImage& image, const KeyPressOverlayView::BubbleFrame& frame,
                    const std::vector<QColor>& others = {}) {
    const QColor pixel = image.pixelColor(coreSample(frame));
    SCOPED_TRACE(frame.key.toStdString());
    const double own = bubbleHueDistance(pixel.hsvHueF(), frame.colour.hsvHueF());
    EXPECT_LT(own, 0.06) << "pixel " << pixel.name().toStdString() << ", bubble "
                         << frame.colour.name().toStdString();
    for (const QColor& other : others) {
        if (other != frame.colour) {
            EXPECT_LT(own, bubbleHueDistance(pixel.hsvHueF(), other.hsvHueF())) << other.name().toStdString();
        }
    }
    EXPECT_GT(pixel.saturationF(), 0.4);
    EXPECT_GT(pixel.valueF(), 0.5 * frame.motion.opacity);
}

TEST(KeyPressBubble, SpringsInRipplesEveryPointSixSecondsAndRisesAsItFades) {
    const Motion start = KeyPressBubble::motionAt(0.0);
    EXPECT_EQ(start.scale, 0.0);
    EXPECT_EQ(start.opacity, 1.0);
    EXPECT_EQ(start.offset, 0.0);
    EXPECT_EQ(start.rippleScale, 1.0);

    // The spring overshoots, then settles on 1.
    double largest = 0.0;
    for (double t = 0.0; t < 1.0; t += 0.01) {
        largest = std::max(largest, KeyPressBubble::motionAt(t).scale);
    }
    EXPECT_GT(largest, 1.1);
    EXPECT_NEAR(KeyPressBubble::motionAt(2.0).scale, 1.0, 0.01);

    // The rings grow from 1 to 2 with an ease-out, then start again.
    EXPECT_GT(KeyPressBubble::motionAt(0.3).rippleScale, 1.5);
    EXPECT_NEAR(KeyPressBubble::motionAt(0.599).rippleScale, 2.0, 0.01);
    EXPECT_NEAR(KeyPressBubble::motionAt(0.6).rippleScale, 1.0, 1e-9);
    EXPECT_NEAR(KeyPressBubble::motionAt(0.9).rippleScale, KeyPressBubble::motionAt(0.3).rippleScale, 1e-9);

    // Rise and fade together over 1.2 s, eased out: more than half done at half time.
    const Motion half = KeyPressBubble::motionAt(0.6);
    EXPECT_GT(half.offset, 50.0);
    EXPECT_NEAR(half.opacity, 1.0 - half.offset / 100.0, 1e-9);
    // At its removal, 1.0 s in, the bubble has not finished its fade.
    const Motion removed = KeyPressBubble::motionAt(1.0);
    EXPECT_LT(removed.offset, 100.0);
    EXPECT_GT(removed.opacity, 0.0);
    EXPECT_NEAR(KeyPressBubble::motionAt(1.2).offset, 100.0, 1e-9);
    EXPECT_NEAR(KeyPressBubble::motionAt(1.2).opacity, 0.0, 1e-9);
}

TEST(KeyPressBubble, RipplesAreThreeBlurredDiscsThatGrowWithTheRippleScale) {
    Motion motion;
    motion.rippleScale = 1.5;
    const std::vector<KeyPressBubble::SoftDisc> discs = KeyPressBubble::softDiscs(Qt::red, motion);
    ASSERT_EQ(discs.size(), 6u);
    const double radii[] = {60 * 1.5, 80 * 1.8, 100 * 2.1, 50, 35, 41.5};
    const double opacities[] = {0.2, 0.15, 0.1, 0.4, 0.6, 0.8};
    const double blurs[] = {20, 20, 20, 30, 15, 20};
    for (std::size_t i = 0; i < discs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(discs[i].radius, radii[i], 1e-9);
        EXPECT_NEAR(discs[i].colour.alphaF(), opacities[i], 0.003);
        EXPECT_EQ(discs[i].blurRadius, blurs[i]);
    }
}

TEST(KeyPressLayer, ACrowdStandsAtItsPlacesInOrderAndThreeRingsShowFromThreeBubbles) {
    VisualizerFixture visualizer;
    KeyPressOverlayView layer(visualizer.manager, visualizer.clock);
    layer.resize(deckWidth, deckHeight);
    const auto& palette = KeyboardVisualizerManager::bubblePalette();

    // Ten keys, 0.05 s apart, along the top of the layer.
    for (int i = 0; i < 10; ++i) {
        visualizer.press(QString(QChar('a' + i)), QPointF(150 + 85 * i, 150 + (i % 2) * 40), i % 6);
        EXPECT_EQ(layer.showsRings(), i + 1 >= 3) << i + 1 << " bubbles";
        visualizer.clock->advance(0.05);
    }
    const QList<KeyPressOverlayView::BubbleFrame> frames = layer.bubbleFrames();
    ASSERT_EQ(frames.size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const auto& frame = frames[i];
        EXPECT_EQ(frame.key, QString(QChar('A' + i)));
        EXPECT_EQ(frame.colour, palette[static_cast<std::size_t>(i % 6)]);
        const double age = 0.05 * (10 - i);
        const Motion expected = KeyPressBubble::motionAt(age);
        EXPECT_NEAR(frame.motion.scale, expected.scale, 1e-9);
        EXPECT_NEAR(frame.motion.offset, expected.offset, 1e-9);
        // Risen from its place by the offset.
        EXPECT_NEAR(frame.centre.x(), 150 + 85 * i, 1e-9);
        EXPECT_NEAR(frame.centre.y(), 150 + (i % 2) * 40 - expected.offset, 1e-9);
    }

    // Ten bubbles still make three rings, 150, 230 and 310 around the layer's centre.
    const auto rings = WaveBackgroundView::rings(QSizeF(deckWidth, deckHeight), 10);
    ASSERT_EQ(rings.size(), 3u);
    const double radii[] = {150, 230, 310};
    const double opacities[] = {0.3, 0.22, 0.14};
    for (std::size_t i = 0; i < rings.size(); ++i) {
        EXPECT_EQ(rings[i].circle.center(), QPointF(deckWidth / 2.0, deckHeight / 2.0));
        EXPECT_EQ(rings[i].circle.width(), 2 * radii[i]);
        EXPECT_NEAR(rings[i].colour.alphaF(), opacities[i], 0.003);
    }

    const QImage image = picture(layer);
    image.save(test::screenshotPath(QStringLiteral("key-bubbles-crowd.png")));
    for (const auto& frame : frames) {
        expectBubbleAt(image, frame, palette);
    }
    // The rings' lower arcs, clear of the bubbles: cyan, fainter ring by ring, dark between.
    const int centreX = deckWidth / 2;
    const int centreY = deckHeight / 2;
    const QColor ring0 = image.pixelColor(centreX, centreY + 150);
    const QColor ring1 = image.pixelColor(centreX, centreY + 230);
    const QColor ring2 = image.pixelColor(centreX, centreY + 310);
    const QColor between = image.pixelColor(centreX, centreY + 190);
    EXPECT_LT(bubbleHueDistance(ring0.hsvHueF(), Color::named(NamedColor::cyan).hsvHueF()), 0.05);
    EXPECT_GT(ring0.green(), ring1.green());
    EXPECT_GT(ring1.green(), ring2.green());
    EXPECT_GT(ring2.green(), between.green());

    // Down to two bubbles, the rings go.
    visualizer.manager.keyEvents.mutate([](auto& events) { events.erase(events.begin() + 2, events.end()); });
    EXPECT_FALSE(layer.showsRings());
    const QImage two = picture(layer);
    EXPECT_EQ(two.pixelColor(centreX, centreY + 150), Color::hex(u"0a0a0f"));
}

TEST(KeyPressLayer, TheLaterOfTwoBubblesAtOnePlaceIsDrawnOverTheEarlier) {
    VisualizerFixture visualizer;
    KeyPressOverlayView layer(visualizer.manager, visualizer.clock);
    layer.resize(deckWidth, deckHeight);
    const auto& palette = KeyboardVisualizerManager::bubblePalette();
    visualizer.press(QStringLiteral("x"), QPointF(400, 400), 0);
    visualizer.press(QStringLiteral("y"), QPointF(400, 400), 1);
    visualizer.clock->advance(0.4);
    const auto frames = layer.bubbleFrames();
    ASSERT_EQ(frames.size(), 2);
    const QImage image = picture(layer);
    expectBubbleAt(image, frames[1], {palette[0]});
}

TEST(KeyPressLayer, DiscoRaysFanFromTheTopEdgeInStepsRoundTheColourCircle) {
    const auto rays = DiscoOverlayView::rays(QSizeF(1000, 800), 0.9);
    ASSERT_EQ(rays.size(), 8u);
    for (const auto& ray : rays) {
        EXPECT_EQ(ray.line.p1(), QPointF(500, 0));
        EXPECT_NEAR(ray.line.length(), 560, 1e-9);
        EXPECT_NEAR(ray.colour.alphaF(), 0.2, 0.003);
    }
    EXPECT_NEAR(rays[0].hue, 0.9, 1e-12);
    EXPECT_NEAR(rays[1].hue, 0.025, 1e-12);
    EXPECT_NEAR(rays[0].line.p2().x(), 1060, 1e-9);
    EXPECT_NEAR(rays[0].line.p2().y(), 0, 1e-9);
    EXPECT_NEAR(rays[2].line.p2().x(), 500, 1e-9);
    EXPECT_NEAR(rays[2].line.p2().y(), 560, 1e-9);
    EXPECT_NEAR(rays[1].colour.hsvHueF(), 0.025, 0.003);

    // Drawn: the ray straight down in its hue, the one up and to the right nowhere.
    VisualizerFixture visualizer;
    KeyPressOverlayView layer(visualizer.manager, visualizer.clock);
    layer.resize(1000, 800);
    EXPECT_FALSE(layer.showsRays());
    EXPECT_EQ(picture(layer).pixelColor(500, 300), Color::hex(u"0a0a0f"));
    visualizer.manager.toggleDiscoMode();
    EXPECT_TRUE(layer.showsRays());
    const QImage image = picture(layer);
    const QColor down = image.pixelColor(500, 300);
    EXPECT_LT(bubbleHueDistance(down.hsvHueF(), std::fmod(visualizer.manager.currentHue + 0.25, 1.0)), 0.03);
    EXPECT_GT(down.valueF(), 0.15);
}

// The rays are kept pictures: at every size the layer takes, the ray straight down leaves
// its own top centre, and nothing of an earlier size's ray stays beside it.
TEST(KeyPressLayer, TheKeptRaysFollowTheLayersSize) {
    VisualizerFixture visualizer;
    KeyPressOverlayView layer(visualizer.manager, visualizer.clock);
    visualizer.manager.toggleDiscoMode();
    const std::vector<QSize> sizes = {{1000, 800}, {1400, 800}, {1000, 800}, {700, 500}, {1400, 1000}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        layer.resize(size);
        const QImage image = picture(layer);
        const QPoint down(size.width() / 2, size.height() * 3 / 8);
        EXPECT_GT(image.pixelColor(down).valueF(), 0.15) << "the ray straight down";
        EXPECT_EQ(image.pixelColor(down + QPoint(30, 0)), Color::hex(u"0a0a0f")) << "beside it";
        EXPECT_EQ(image.pixelColor(down - QPoint(30, 0)), Color::hex(u"0a0a0f")) << "beside it";
        const int end = static_cast<int>(DiscoOverlayView::lengthFactor * size.height());
        EXPECT_GT(image.pixelColor(down.x(), end - 15).valueF(), 0.15) << "down to its end";
        EXPECT_EQ(image.pixelColor(down.x(), end + 15), Color::hex(u"0a0a0f")) << "and no further";
    }
}

TEST(KeyPressLayer, EachBubbleLeavesOneSecondAfterItsKeyOnTheClock) {
    VisualizerFixture visualizer;
    KeyPressOverlayView layer(visualizer.manager, visualizer.clock);
    layer.resize(deckWidth, deckHeight);
    layer.show();
    visualizer.press(QStringLiteral("q"), QPointF(300, 400), 2);
    visualizer.clock->advance(0.4);
    visualizer.press(QStringLiteral("w"), QPointF(800, 400), 3);

    visualizer.clock->advance(0.59);
    ASSERT_EQ(layer.bubbleFrames().size(), 2);
    const auto first = layer.bubbleFrames()[0];
    expectBubbleAt(picture(layer), first);

    visualizer.clock->advance(0.02);
    const auto frames = layer.bubbleFrames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].key, QStringLiteral("W"));
    const QImage image = picture(layer);
    EXPECT_EQ(image.pixelColor(coreSample(first)), Color::hex(u"0a0a0f")) << "the first bubble stayed";
    expectBubbleAt(image, frames[0]);
    EXPECT_TRUE(layer.isAnimating());

    visualizer.clock->advance(0.4);
    EXPECT_TRUE(layer.bubbleFrames().isEmpty());
    // Its next frame clears the last bubble's place and stops the clock.
    visualizer.clock->advance(layer.frameInterval());
    EXPECT_FALSE(layer.isAnimating());
}

TEST(KeyPressLayer, WithDiscoOffAndNoKeyForTwoSecondsNeitherLayerRunsOrPaints) {
    VisualizerFixture visualizer;
    QWidget window;
    window.resize(deckWidth, deckHeight);
    auto* layer = new KeyPressOverlayView(visualizer.manager, visualizer.clock, &window);
    layer->resize(window.size());
    auto* bar = new LightBarView(visualizer.manager, &window);
    bar->resize(deckWidth, bar->sizeHint().height());
    test::PaintCounter layerPaints(*layer);
    test::PaintCounter barPaints(*bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Moving bubbles run the frame clock and repaint.
    visualizer.press(QStringLiteral("k"), QPointF(400, 400));
    EXPECT_TRUE(layer->isAnimating());
    layerPaints.count = 0;
    for (int frame = 0; frame < 6; ++frame) {
        visualizer.clock->advance(KeyPressOverlayView::frameSeconds);
        QApplication::processEvents();
    }
    EXPECT_GE(layerPaints.count, 5);

    visualizer.clock->advance(2.0);
    QApplication::processEvents();
    EXPECT_FALSE(layer->isAnimating());
    // Only the visualizer's own hue clock is left.
    EXPECT_EQ(visualizer.clock->activeTimerCount(), 1);

    layerPaints.count = 0;
    barPaints.count = 0;
    for (int step = 0; step < 40; ++step) {
        visualizer.clock->advance(0.05);
        QApplication::processEvents();
    }
    EXPECT_EQ(layerPaints.count, 0);
    EXPECT_EQ(barPaints.count, 0);

    // Disco rays follow the hue ticks without a clock of the layer's own.
    visualizer.manager.toggleDiscoMode();
    QApplication::processEvents();
    layerPaints.count = 0;
    for (int tick = 0; tick < 4; ++tick) {
        visualizer.clock->advance(0.05);
        QApplication::processEvents();
    }
    EXPECT_EQ(layerPaints.count, 4);
    EXPECT_FALSE(layer->isAnimating());

    // A hidden layer keeps no clock, even with bubbles up.
    visualizer.manager.toggleDiscoMode();
    layer->hide();
    visualizer.press(QStringLiteral("k"), QPointF(400, 400));
    EXPECT_FALSE(layer->isAnimating());
    layer->show();
    EXPECT_TRUE(layer->isAnimating());
}

// A plain panel in one colour that counts its paints, standing for the deck.
class StillPanel : public QWidget {
  public:
    QColor colour{30, 60, 90};
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

// The window's own picture, as it would go to the screen.
QImage windowPicture(QWidget& window) {
    return static_cast<const QImage*>(window.backingStore()->paintDevice())->copy();
}

// A window of one still panel with the bubble layer over it.
struct StillDeck {
    StillDeck() {
        window.resize(deckWidth, deckHeight);
        panel->setParent(&window);
        panel->setGeometry(window.rect());
        layer = new KeyPressOverlayView(visualizer.manager, visualizer.clock, &window);
        layer->setGeometry(window.rect());
    }
    // Shows the window with the layer over every other child; true once it is exposed.
    bool show() {
        layer->raise();
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    VisualizerFixture visualizer;
    QWidget window;
    StillPanel* panel = new StillPanel;
    KeyPressOverlayView* layer = nullptr;
};

// One frame, to the nanosecond the frame clock counts in.
void nextFrame(VisualizerFixture& visualizer, const KeyPressOverlayView& layer) {
    visualizer.clock->advance(
        std::chrono::duration<double>(intervalOfSeconds(layer.frameInterval())).count());
    QApplication::processEvents();
}

// Keys arriving between two frames show at the next frame, all in one paint.
TEST(KeyPressLayer, KeysBetweenTwoFramesCostOnePaint) {
    VisualizerFixture visualizer;
    QWidget window;
    window.resize(deckWidth, deckHeight);
    auto* layer = new KeyPressOverlayView(visualizer.manager, visualizer.clock, &window);
    layer->resize(window.size());
    test::PaintCounter layerPaints(*layer);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    visualizer.press(QStringLiteral("1"), QPointF(300, 400));
    QApplication::processEvents();
    layerPaints.count = 0;
    for (int key = 2; key <= 6; ++key) {
        visualizer.press(QString::number(key), QPointF(100.0 * key, 400));
        QApplication::processEvents();
    }
    EXPECT_EQ(layerPaints.count, 0) << "keys painted before the frame came";
    nextFrame(visualizer, *layer);
    EXPECT_EQ(layerPaints.count, 1);
    EXPECT_EQ(layer->bubbleFrames().size(), 6);
}

// While bubbles fly over a deck that stands still, a frame draws the kept picture of the
// deck and the bubbles, without painting the deck again; a change of the deck beneath shows
// at the next frame; and every frame looks as a full repaint of the window does.
TEST(KeyPressLayer, FramesOverAStillDeckKeepItsPictureAndShowItsChangesAtTheNextFrame) {
    StillDeck deck;
    ASSERT_TRUE(deck.show());
    auto& [visualizer, window, panel, layer] = deck;
    // The soft glows are composed over the area a paint covers, so a frame and a full
    // repaint may differ by a level or two where those areas end.
    const auto looksAsAFullRepaint = [&](const char* when) {
        const QImage shown = windowPicture(window);
        QImage full(window.size(), shown.format());
        full.fill(Qt::black);
        window.render(&full);
        EXPECT_LE(test::largestDifference(shown, full), 3) << when;
    };

    visualizer.press(QStringLiteral("k"), QPointF(400, 400));
    visualizer.press(QStringLiteral("j"), QPointF(600, 300), 1);
    visualizer.press(QStringLiteral("l"), QPointF(200, 500), 2);
    for (int count = 0; count < 3; ++count) {
        nextFrame(visualizer, *layer);
    }
    panel->paints = 0;
    for (int count = 0; count < 10; ++count) {
        nextFrame(visualizer, *layer);
    }
    EXPECT_EQ(panel->paints, 0) << "the deck was painted again under moving bubbles";
    looksAsAFullRepaint("after frames over the kept picture");

    // The deck changes under the bubbles: the next frame shows it.
    panel->colour = QColor(120, 40, 40);
    panel->update();
    nextFrame(visualizer, *layer);
    EXPECT_GE(panel->paints, 1);
    looksAsAFullRepaint("after a change beneath");
    EXPECT_EQ(QColor(windowPicture(window).pixel(5, 5)).rgb(), panel->colour.rgb()) << "beside the bubbles";

    // The bubbles gone, the deck shows alone again.
    visualizer.clock->advance(1.2);
    QApplication::processEvents();
    nextFrame(visualizer, *layer);
    EXPECT_FALSE(layer->isAnimating());
    looksAsAFullRepaint("after the bubbles left");
}

// A part of the deck that changes between two frames, as a pad lighting up does, is painted
// at once with the bubbles over it as the last frame showed them: the window then looks as
// a full repaint at that frame's time, with no bubble torn at the part's edge.
TEST(KeyPressLayer, AChangeBeneathBetweenTwoFramesShowsTheBubblesOfTheLastFrame) {
    StillDeck deck;
    auto* pad = new StillPanel;
    pad->setParent(&deck.window);
    pad->setGeometry(180, 330, 420, 190);
    ASSERT_TRUE(deck.show());
    auto& [visualizer, window, panel, layer] = deck;

    visualizer.press(QStringLiteral("k"), QPointF(400, 400));
    visualizer.press(QStringLiteral("j"), QPointF(600, 300), 1);
    visualizer.press(QStringLiteral("l"), QPointF(250, 500), 2);
    for (int count = 0; count < 4; ++count) {
        nextFrame(visualizer, *layer);
    }
    // The pad changes; what the window would show at the last frame's time with it.
    pad->colour = QColor(150, 90, 30);
    QImage atTheFrame(window.size(), QImage::Format_RGB32);
    atTheFrame.fill(Qt::black);
    window.render(&atTheFrame);
    // Most of a frame passes without the frame clock's tick, and the pad is painted.
    visualizer.clock->stall(0.9 * layer->frameInterval());
    pad->update();
    QApplication::processEvents();
    const QImage shown = windowPicture(window);
    EXPECT_EQ(QColor(shown.pixel(pad->geometry().bottomRight() - QPoint(3, 3))).rgb(), pad->colour.rgb());
    EXPECT_LE(test::largestDifference(shown, atTheFrame), 3);
}

// A window whose root view shows the deck, on the hand-moved visualizer.
struct DeckWindow {
    DeckWindow() {
        RootView::Environment environment;
        environment.readSetupSeen = [] { return true; };
        environment.ytDlpFound = [] { return false; };
        environment.deckEnvironment = [this] { return desk.environment(); };
        environment.setupServices = [this] { return setup.services(); };
        environment.visualizer = &visualizer.manager;
        root = std::make_unique<RootView>(environment);
        root->resize(deckWidth, deckHeight);
    }
    ~DeckWindow() { root.reset(); }

    VisualizerFixture visualizer;
    test::ModelFixture desk{test::ModelFixture::WithoutModel{}};
    test::FakeSetupServices setup;
    std::unique_ptr<RootView> root;
};

TEST(KeyPressLayer, TheRootViewLaysTheBarAndTheBubblesOverTheScreen) {
    DeckWindow window;
    RootView& root = *window.root;
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto* bar = qobject_cast<LightBarView*>(root.lightBar());
    ASSERT_NE(bar, nullptr);
    KeyPressOverlayView* layer = root.findChild<KeyPressOverlayView*>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->geometry(), root.rect());
    // The bar is 6 high, 12 in disco mode, with room for what hangs below it.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, deckWidth, 6 + LightBarView::overhang));
    window.visualizer.manager.toggleDiscoMode();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, deckWidth, 12 + LightBarView::overhang));
    // The bubbles lie over the bar, and both over the screens.
    const QObjectList children = root.children();
    EXPECT_GT(children.indexOf(layer), children.indexOf(bar));
    EXPECT_GT(children.indexOf(bar), children.indexOf(static_cast<QObject*>(root.screens())));
}

TEST(KeyPressLayer, AClickOnABubbleReachesTheControlBeneath) {
    DeckWindow window;
    RootView& root = *window.root;
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    VorlixDeckView* deck = root.deckView();
    ASSERT_NE(deck, nullptr);
    QWidget* button = deck->neonHeader()->transportButton();
    const QPoint target = button->mapTo(&root, button->rect().center());

    // A crowd right over the button, in disco mode.
    window.visualizer.manager.toggleDiscoMode();
    for (int i = 0; i < 4; ++i) {
        window.visualizer.press(QStringLiteral("p"), QPointF(target));
    }
    window.visualizer.clock->advance(0.3);
    KeyPressOverlayView* layer = root.findChild<KeyPressOverlayView*>();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->geometry().contains(target));
    ASSERT_EQ(layer->bubbleFrames().size(), 4);

    const bool wasPlaying = deck->model().isPlaying;
    QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, target);
    EXPECT_NE(deck->model().isPlaying.get(), wasPlaying) << "the click did not reach the button";
}

TEST(KeyPressLayer, DiscoCrowdPicture) {
    VisualizerFixture visualizer;
    KeyPressOverlayView layer(visualizer.manager, visualizer.clock);
    layer.resize(deckWidth, deckHeight);
    visualizer.manager.toggleDiscoMode();
    visualizer.clock->advance(2.0);

    // Six bubbles of six hues at different ages, apart enough for their cores to show.
    const double now = visualizer.clock->mediaTime();
    QList<KeyboardVisualizerManager::KeyEvent> events;
    const QPointF places[] = {{180, 320}, {450, 300}, {720, 330}, {960, 310}, {300, 640}, {800, 660}};
    for (int i = 0; i < 6; ++i) {
        KeyboardVisualizerManager::KeyEvent event;
        event.id = QUuid::createUuid();
        event.key = QString(QChar('1' + i));
        event.position = places[i];
        event.color = KeyboardVisualizerManager::discoColor(i / 6.0 + 0.05);
        event.timestamp = now - 0.1 - 0.05 * i;
        events.push_back(event);
    }
    visualizer.manager.keyEvents = events;
    const auto frames = layer.bubbleFrames();
    ASSERT_EQ(frames.size(), 6);

    const QImage image = picture(layer);
    image.save(test::screenshotPath(QStringLiteral("key-bubbles-disco.png")));
    for (const auto& frame : frames) {
        expectBubbleAt(image, frame);
        // The key's white text pales the core where it runs.
        double palest = 1.0;
        for (int dx = -6; dx <= 6; ++dx) {
            for (int dy = -6; dy <= 6; ++dy) {
                const QColor pixel = image.pixelColor(frame.centre.toPoint() + QPoint(dx, dy));
                palest = std::min(palest, static_cast<double>(pixel.saturationF()));
            }
        }
        EXPECT_LT(palest, 0.6 * image.pixelColor(coreSample(frame)).saturationF()) << frame.key.toStdString();
    }
    // Far from every bubble and ray the layer leaves the screen alone.
    EXPECT_EQ(image.pixelColor(deckWidth - 5, deckHeight - 5), Color::hex(u"0a0a0f"));
}

} // namespace
} // namespace vorlix
