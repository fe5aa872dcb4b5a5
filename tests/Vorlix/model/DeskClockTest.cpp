// The desk's clocks after a stall of the main thread: one late tick, then on from
// now; on time, no drift.
#include "Vorlix/support/ManualAnimationDriver.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "Vorlix/model/DeskClock.h"

#include "audio/nodes/PlayerNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

constexpr double kStep = 60.0 / 110.0 / 4.0; // a sixteenth at the initial tempo
constexpr double kBeat = 60.0 / 110.0;

// The desk with the sequencer and the transport running.
void startClocks(VorlixViewModel& model) {
    model.prepareAudioEngineIfNeeded();
    model.toggleSequencer();
    model.togglePlay();
    // Meters away from silence, so that every tick of their clock moves all four.
    for (auto meter : {&VorlixViewModel::meterPads, &VorlixViewModel::meterImport,
                       &VorlixViewModel::meterMaster, &VorlixViewModel::meterVoice}) {
        model.*meter = 1.0;
    }
}

// Clicks scheduled so far: the offline device renders nothing unless asked, so every
// click stays queued on the metronome's player.
int clicks(const VorlixViewModel& model) {
    return model.audioNodes().beatPlayer->queuedItemCount();
}

} // namespace

TEST(DeskClock, ARepeatingTimerKeepsItsGridUnlessItMissedADueTime) {
    struct Case {
        double due, now, expected;
    };
    // Interval 1: on time, early or late by less than an interval keeps the grid; a
    // firing so late that the next due time has passed too goes on from now.
    for (const Case& c :
         {Case{10.0, 10.0, 11.0}, Case{10.0, 9.9995, 11.0}, Case{10.0, 10.4, 11.0}, Case{10.0, 10.999, 11.0},
          Case{10.0, 11.0, 12.0}, Case{10.0, 12.5, 13.5}, Case{10.0, 40.25, 41.25}}) {
        EXPECT_DOUBLE_EQ(nextRepeatingDue(c.due, 1.0, c.now), c.expected) << c.due << " at " << c.now;
    }
    using namespace std::chrono;
    const steady_clock::time_point start{seconds(100)};
    EXPECT_EQ(nextRepeatingDue(start, milliseconds(50), start + milliseconds(20)), start + milliseconds(50));
    EXPECT_EQ(nextRepeatingDue(start, milliseconds(50), start + seconds(2)), start + milliseconds(2050));
}

// The system clock's frame timers fire on the ticks that drive the application's
// animations, in the same tick as a running animation: a window then paints what both
// changed in one pass. A frame timer as long as a tick fires at every tick, a longer one
// at the tick nearest its due time, a single-shot one once.
TEST(DeskClock, FrameTimersFireOnTheTicksOfTheApplicationsAnimations) {
    test::ManualAnimationDriver animations(test::ManualAnimationDriver::KeepRunning{});
    SystemDeskClock clock;
    QVariantAnimation fade;
    fade.setDuration(60'000);
    fade.setStartValue(0.0);
    fade.setEndValue(1.0);
    int fadeSteps = 0;
    QObject::connect(&fade, &QVariantAnimation::valueChanged, [&fadeSteps] { ++fadeSteps; });
    fade.start();
    animations.advanceBy(16);

    std::vector<int> stepsAtFrames;
    int everyOther = 0;
    int once = 0;
    // The animation time of each timer's first firing.
    const qint64 started = animations.elapsed();
    std::optional<qint64> everyTickFirst;
    std::optional<qint64> halfRateFirst;
    std::optional<qint64> singleFirst;
    const auto first = [&animations, started](std::optional<qint64>& at) {
        if (!at) {
            at = animations.elapsed() - started;
        }
    };
    const auto everyTick = clock.makeFrameTimer();
    everyTick->start(intervalOfSeconds(1.0 / 60.0), true, [&] {
        first(everyTickFirst);
        stepsAtFrames.push_back(fadeSteps);
    });
    const auto halfRate = clock.makeFrameTimer();
    halfRate->start(intervalOfSeconds(1.0 / 30.0), true, [&] {
        first(halfRateFirst);
        ++everyOther;
    });
    const auto single = clock.makeFrameTimer();
    single->start(intervalOfSeconds(0.05), false, [&] {
        first(singleFirst);
        ++once;
    });
    EXPECT_TRUE(everyTick->isActive());

    animations.advanceBy(16 * 12);
    ASSERT_GE(stepsAtFrames.size(), 11u);
    EXPECT_LE(stepsAtFrames.size(), 12u);
    for (std::size_t frame = 1; frame < stepsAtFrames.size(); ++frame) {
        EXPECT_EQ(stepsAtFrames[frame], stepsAtFrames[frame - 1] + 1) << "frame " << frame;
    }
    EXPECT_GE(everyOther, 5);
    EXPECT_LE(everyOther, 6);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isActive());
    // Each fires first at the tick nearest its due time, counted from its start: 16.7 ms
    // at the first tick, 33.3 ms at the second, 50 ms at the third.
    EXPECT_EQ(everyTickFirst, 16);
    EXPECT_EQ(halfRateFirst, 32);
    EXPECT_EQ(singleFirst, 48);

    everyTick->stop();
    const std::size_t fired = stepsAtFrames.size();
    animations.advanceBy(16 * 4);
    EXPECT_EQ(stepsAtFrames.size(), fired);
    EXPECT_FALSE(everyTick->isActive());
}

TEST(DeskClock, AfterAStallEachClockTicksOnceAndGoesOnFromNow) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    startClocks(model);
    desk.clock->advance(0.3);
    QSignalSpy steps(&model, &VorlixViewModel::sequencerChanged);
    QSignalSpy meters(&model, &VorlixViewModel::metersChanged);
    const int clicksBefore = clicks(model);

    desk.clock->stall(2.0);
    desk.clock->advance(0.02);
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(clicks(model) - clicksBefore, 1);
    EXPECT_EQ(meters.count(), 4); // one tick writes the four meters
    // The next tick is one interval after the late one, not on the old grid.
    desk.clock->advance(kStep - 0.02 - 1e-6);
    EXPECT_EQ(steps.count(), 1);
    desk.clock->advance(2e-6);
    EXPECT_EQ(steps.count(), 2);
    desk.clock->advance(kBeat - kStep);
    EXPECT_EQ(clicks(model) - clicksBefore, 2);
}

TEST(DeskClock, TheRealTimerFiresOnceAfterARealStall) {
    ModelFixture desk(256, [](VorlixViewModel::Environment& environment) {
        environment.clock = std::make_shared<SystemDeskClock>();
    });
    VorlixViewModel& model = *desk.model;
    startClocks(model);
    test::spinEventLoop(300);
    QSignalSpy steps(&model, &VorlixViewModel::sequencerChanged);
    QSignalSpy meters(&model, &VorlixViewModel::metersChanged);
    const int clicksBefore = clicks(model);

    // The main thread is held for 2 s, as by a slow first paint.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    QElapsedTimer window;
    window.start();
    while (window.elapsed() < 30) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One late tick each, and at most what the window itself lasted on a busy machine.
    auto allowed = [&](double interval) {
        return 1 + static_cast<int>(static_cast<double>(window.elapsed()) / 1000.0 / interval);
    };
    EXPECT_GE(steps.count(), 1);
    EXPECT_LE(steps.count(), allowed(kStep)) << "sequencer steps right after the stall";
    EXPECT_GE(clicks(model) - clicksBefore, 1);
    EXPECT_LE(clicks(model) - clicksBefore, allowed(kBeat)) << "clicks right after the stall";
    EXPECT_LE(meters.count() / 4, allowed(1.0 / 24.0)) << "meter updates right after the stall";

    // Then the clocks go on at their pace: about 4 steps in 600 ms.
    steps.clear();
    window.restart();
    test::spinEventLoop(600);
    EXPECT_GE(steps.count(), 2);
    EXPECT_LE(steps.count(), allowed(kStep));
}
