/*
 * Tests the shared keyboard visualizer: how it registers monitors and a timer on start and stop,
 * turns key downs into timed bubbles, draws positions and colours from a replaceable random
 * source, walks a disco hue on the clock and steps its intensity. A Visualizer fixture points the
 * singleton at a manual clock and a fake keyboard host, so timer ticks and key presses happen only
 * when a test calls advance or press. Because the manager is shared, the fixture restores its
 * fields both on construction and on destruction.
 */
#include "Vorlix/keyboard/KeyboardVisualizerManager.h"
#include "Vorlix/support/FakeKeyboardHost.h"
#include "Vorlix/support/ManualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace vorlix;
using vorlix::test::FakeKeyboardHost;
using vorlix::test::ManualClock;

namespace {

// The shared manager on a hand-moved clock and fake monitors, back at its start values;
// left as the application would find it.
struct Visualizer {
    // Clock and host are set before reset so each test starts with these fakes and no leftover
    // bubbles or disco state.
    Visualizer() {
        manager.setClock(clock);
        manager.setKeyboardHost(&host);
        reset();
    }
    // Detaches the fakes before the fixture destroys them, and clears the random source so later
    // tests get the manager's default draws.
    ~Visualizer() {
        manager.setClock(nullptr);
        manager.setKeyboardHost(nullptr);
        manager.setRandomSource({});
        reset();
    }
    void reset() {
        manager.keyEvents = {};
        manager.isDiscoMode = false;
        manager.isFullScreenDisco = false;
        manager.discoIntensity = KeyboardVisualizerManager::initialIntensity;
    }
    void type(const QString& characters) {
        KeyboardEvent event;
        event.characters = characters;
        // Sends a key-down through the fake host with key set to the lower-cased characters; every
        // other event field keeps its default.
        event.key = characters.toLower();
        host.press(event);
    }
    const QList<KeyboardVisualizerManager::KeyEvent>& bubbles() const { return manager.keyEvents.get(); }

    KeyboardVisualizerManager& manager = KeyboardVisualizerManager::shared();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeKeyboardHost host;
};

} // namespace

TEST(KeyboardVisualizer, MonitorsAndClockComeAndGoWithStartAndStop) {
    Visualizer v;
    EXPECT_FALSE(v.manager.isMonitoring());
    v.manager.startMonitoring();
    v.manager.startMonitoring(); // a second window's start replaces the first
    // The repeated start leaves one global and one local monitor, not two of each.
    EXPECT_EQ(v.host.count(true), 1);
    ASSERT_EQ(v.host.count(false), 1);
    const auto& local = *std::find_if(v.host.monitors.begin(), v.host.monitors.end(),
                                      [](const auto& monitor) { return !monitor.global; });
    EXPECT_EQ(local.role, VorlixKeyboardHost::Role::watching);
    EXPECT_EQ(local.kinds,
              VorlixKeyboardHost::EventKind::keyDown | VorlixKeyboardHost::EventKind::modifiersChanged);
    EXPECT_EQ(v.clock->activeTimerCount(), 1);

    v.manager.stopMonitoring();
    // A second stop does no harm: afterwards there is no monitor and no timer, and with no monitor
    // a typed key adds no bubble.
    v.manager.stopMonitoring();
    EXPECT_TRUE(v.host.monitors.empty());
    EXPECT_EQ(v.clock->activeTimerCount(), 0);
    v.type(QStringLiteral("a"));
    EXPECT_TRUE(v.bubbles().isEmpty());
}

TEST(KeyboardVisualizer, EveryKeyDownBecomesABubbleThatLeavesOnItsOwnTime) {
    Visualizer v;
    v.manager.startMonitoring();
    QSignalSpy changes(&v.manager, &KeyboardVisualizerManager::keyEventsChanged);

    // Shift pressed and released alone: nothing.
    KeyboardEvent shift;
    shift.type = KeyboardEvent::Type::modifiersChanged;
    shift.keyCode = Qt::Key_Shift;
    v.host.press(shift);
    EXPECT_TRUE(v.bubbles().isEmpty());

    // ß upper-cases to the two letters SS, so a bubble's text can be longer than what was typed.
    const std::vector<std::pair<QString, QString>> typed{
        {QStringLiteral("a"), QStringLiteral("A")},
        {QStringLiteral("!"), QStringLiteral("!")},
        {QStringLiteral(" "), QStringLiteral(" ")},
        {QStringLiteral("ß"), QStringLiteral("SS")},
        {QString(), QString()}, // an arrow types nothing and still shows
    };
    for (const auto& [characters, shown] : typed) {
        v.type(characters);
        // 0.1 s between presses gives timestamps 1000.0, 1000.1 ... 1000.4 on the manual clock.
        v.clock->advance(0.1);
    }
    const QList<KeyboardVisualizerManager::KeyEvent> bubbles = v.bubbles();
    ASSERT_EQ(bubbles.size(), 5);
    std::vector<QUuid> ids;
    for (int i = 0; i < 5; ++i) {
        const auto& bubble = bubbles[i];
        EXPECT_EQ(bubble.key, typed[static_cast<std::size_t>(i)].second);
        EXPECT_GE(bubble.position.x(), KeyboardVisualizerManager::bubbleMinimumX);
        EXPECT_LE(bubble.position.x(), KeyboardVisualizerManager::bubbleMaximumX);
        EXPECT_GE(bubble.position.y(), KeyboardVisualizerManager::bubbleMinimumY);
        EXPECT_LE(bubble.position.y(), KeyboardVisualizerManager::bubbleMaximumY);
        const auto& palette = KeyboardVisualizerManager::bubblePalette();
        EXPECT_NE(std::find(palette.begin(), palette.end(), bubble.color), palette.end());
        EXPECT_DOUBLE_EQ(bubble.timestamp, 1000.0 + 0.1 * i);
        ids.push_back(bubble.id);
    }
    EXPECT_EQ(std::set<QUuid>(ids.begin(), ids.end()).size(), 5u);
    // One keyEventsChanged per added bubble; the lone Shift change emitted none.
    EXPECT_EQ(changes.count(), 5);

    // Pressed at 0.0, 0.1, ... 0.4 s; now 0.5 s. The first leaves at 1.0 s, the others after it.
    v.clock->advance(0.49);
    EXPECT_EQ(v.bubbles().size(), 5);
    // At 0.99 s after the first press all five remain; 0.02 s more reaches 1.01 s, past the first
    // bubble's one-second life.
    v.clock->advance(0.02);
    ASSERT_EQ(v.bubbles().size(), 4);
    EXPECT_EQ(v.bubbles().front().id, ids[1]);
    // At 1.21 s the bubbles pressed at 0.1 and 0.2 s have left too, leaving those from 0.3 and 0.4
    // s.
    v.clock->advance(0.2);
    ASSERT_EQ(v.bubbles().size(), 2);
    EXPECT_EQ(v.bubbles().front().id, ids[3]);
    // Stopping does not keep listed bubbles: they still leave on time.
    v.manager.stopMonitoring();
    // 1.41 s passes the last two leave times, 1.3 and 1.4 s.
    v.clock->advance(0.2);
    EXPECT_TRUE(v.bubbles().isEmpty());
}

TEST(KeyboardVisualizer, RandomDrawsPlaceAndColourBubbles) {
    Visualizer v;
    std::vector<std::pair<double, double>> asked;
    std::vector<double> answers{800.0, 200.0, 5.999}; // x, y, palette pick
    v.manager.setRandomSource([&](double low, double high) {
        asked.emplace_back(low, high);
        // Answers cycle x, y, palette pick; the modulo would repeat them if the manager asked more
        // than three times.
        const double answer = answers[(asked.size() - 1) % answers.size()];
        return answer;
    });
    v.manager.startMonitoring();
    v.type(QStringLiteral("q"));
    ASSERT_EQ(v.bubbles().size(), 1);
    EXPECT_EQ(v.bubbles()[0].position, QPointF(800.0, 200.0));
    EXPECT_EQ(v.bubbles()[0].color, KeyboardVisualizerManager::bubblePalette().back());
    // Exactly three draws per bubble: x in [100, 800], y in [200, 600], then a palette pick in [0,
    // 6), where 5.999 picks the last entry.
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{100.0, 800.0}, {200.0, 600.0}, {0.0, 6.0}}));
}

TEST(KeyboardVisualizer, HueClockWalksOnlyInDiscoModeAtTheIntensitysSpeed) {
    Visualizer v;
    v.manager.startMonitoring();
    QSignalSpy hue(&v.manager, &KeyboardVisualizerManager::hueChanged);
    v.clock->advance(1.0);
    // Outside disco mode the timer runs but leaves the hue alone and emits nothing.
    EXPECT_EQ(hue.count(), 0);
    EXPECT_EQ(v.manager.currentHue, 0.0);

    v.manager.toggleDiscoMode();
    v.clock->advance(0.05);
    // 0.05 s at the start intensity moves the hue by 0.005; at intensity 1.0 the same 0.05 s moves
    // it by 0.01, as checked further down.
    EXPECT_DOUBLE_EQ(v.manager.currentHue, 0.005);
    EXPECT_EQ(v.manager.lightBarColor.get(), KeyboardVisualizerManager::discoColor(0.005));
    EXPECT_EQ(hue.count(), 2); // the hue, then the colour
    // A bubble in disco mode takes the clock's colour.
    v.type(QStringLiteral("d"));
    EXPECT_EQ(v.bubbles().back().color, v.manager.lightBarColor.get());

    // Off: frozen; on again: it goes on from where it stood.
    v.manager.toggleDiscoMode();
    v.clock->advance(1.0);
    EXPECT_DOUBLE_EQ(v.manager.currentHue, 0.005);
    v.manager.toggleDiscoMode();
    v.manager.discoIntensity = 1.0;
    v.clock->advance(0.05);
    EXPECT_DOUBLE_EQ(v.manager.currentHue, 0.015);

    // At full intensity the first tick past 1.0 drops to exactly 0.
    double before = v.manager.currentHue;
    // Advances in 0.01 steps until the hue falls, so before ends holding the last value under 1.0.
    while (v.manager.currentHue >= before) {
        before = v.manager.currentHue;
        v.clock->advance(0.05);
    }
    EXPECT_GT(before, 0.985);
    EXPECT_EQ(v.manager.currentHue, 0.0);
}

TEST(KeyboardVisualizer, IntensityMovesInPlainTenthsWithinItsRange) {
    Visualizer v;
    std::vector<double> up;
    for (int i = 0; i < 7; ++i) {
        v.manager.increaseIntensity();
        up.push_back(v.manager.discoIntensity);
    }
    // The expected values are plain repeated additions of 0.1, floating-point error included, so a
    // step rounded to tenths would fail; 1.0 is the ceiling.
    EXPECT_EQ(up, (std::vector<double>{0.6, 0.7, 0.7999999999999999, 0.8999999999999999, 0.9999999999999999,
                                       1.0, 1.0}));
    v.manager.discoIntensity = 0.5;
    std::vector<double> down;
    for (int i = 0; i < 6; ++i) {
        v.manager.decreaseIntensity();
        down.push_back(v.manager.discoIntensity);
    }
    // Going down, 0.1 is the floor, reached from 0.10000000000000003 by clamping rather than by
    // subtraction.
    EXPECT_EQ(down, (std::vector<double>{0.4, 0.30000000000000004, 0.20000000000000004, 0.10000000000000003,
                                         0.1, 0.1}));
    v.manager.toggleFullScreenDisco();
    EXPECT_TRUE(v.manager.isFullScreenDisco);
}

TEST(KeyboardVisualizer, DiscoColoursWrapTheirHue) {
    // Hues wrap modulo 1, so 1.3 and 0.3 give the same colour.
    EXPECT_EQ(KeyboardVisualizerManager::discoColor(1.3), KeyboardVisualizerManager::discoColor(0.3));
    EXPECT_EQ(KeyboardVisualizerManager::discoColor(0.0), QColor::fromHsvF(0.0f, 1.0f, 1.0f));
    // The third and fourth arguments set value and alpha.
    const QColor dim = KeyboardVisualizerManager::discoColor(0.25, 0.4, 0.3);
    EXPECT_NEAR(dim.valueF(), 0.4, 0.01);
    EXPECT_NEAR(dim.alphaF(), 0.3, 0.01);
    // A NaN hue still yields a valid colour.
    EXPECT_TRUE(KeyboardVisualizerManager::discoColor(std::nan("")).isValid());
}
