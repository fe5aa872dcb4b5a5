/*
 * Exercises the audio engine's graph and mixing offline through OfflineEngine, which renders
 * blocks on demand, plus one engine built on a device that fails to open. The graph tests cover
 * how a mixer hands out input buses, how a connect to a taken bus replaces that connection, which
 * connects are refused, that nodes cut off from the output are not pulled, and how detach releases
 * a node. The mix tests trace sample values through player, mixer, input-bus and main-mixer gain
 * and pan, volume ramping and the rejection of non-finite values. The start tests cover repeated
 * start and stop, and that players accept no scheduling while the engine is not running.
 */
#include "audio/support/OfflineEngine.h"
#include "support/FailingOutputDevice.h"
#include "support/TestSupport.h"

#include "audio/nodes/Units.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlix::audio;
using vorlix::test::constantBuffer;
using vorlix::test::OfflineEngine;

namespace {

// Attaches a fresh mixer that is connected to nothing; callers wire it up themselves.
std::shared_ptr<MixerNode> attachMixer(AudioEngine& engine) {
    auto mixer = std::make_shared<MixerNode>();
    engine.attach(mixer);
    return mixer;
}

} // namespace

TEST(AudioEngineGraph, MixerGivesEachNewSourceTheLowestFreeBus) {
    OfflineEngine desk;
    auto mixer = attachMixer(*desk.engine);
    std::vector<std::shared_ptr<PlayerNode>> players;
    for (int i = 0; i < 4; ++i) {
        players.push_back(std::make_shared<PlayerNode>());
        desk.engine->attach(players.back());
        // connect returns the bus it took: 0, 1, 2 and 3 for the four players in order.
        EXPECT_EQ(desk.engine->connect(*players.back(), *mixer), i);
    }
    // A freed bus is taken again before new ones.
    desk.engine->disconnectOutput(*players[1]);
    EXPECT_EQ(desk.engine->outputDestination(*players[1]), nullptr);
    auto late = std::make_shared<PlayerNode>();
    desk.engine->attach(late);
    // Bus 1, freed by the disconnect, is the lowest free one, so it is taken rather than bus 4.
    EXPECT_EQ(desk.engine->connect(*late, *mixer), 1);
    // Reconnecting a source moves it: its old bus becomes free.
    EXPECT_EQ(desk.engine->connect(*players[3], *desk.mainMixer), 0);
    // Buses 0, 1 and 2 on mixer are taken, so the lowest free bus is 3.
    EXPECT_EQ(desk.engine->connect(*players[1], *mixer), 3);
}

TEST(AudioEngineGraph, ConnectingToATakenBusReplacesThatConnection) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto pitch = std::make_shared<TimePitchNode>();
    desk.engine->attach(pitch);
    ASSERT_EQ(desk.engine->connect(*pitch, *desk.mainMixer), 0);
    auto first = desk.attachPlayer(*pitch);
    auto second = std::make_shared<PlayerNode>();
    desk.engine->attach(second);
    // second asks for pitch's bus 0, which first holds; first is left with no destination at all.
    EXPECT_EQ(desk.engine->connect(*second, *pitch), 0);
    EXPECT_EQ(desk.engine->outputDestination(*first), nullptr);
    EXPECT_EQ(desk.engine->outputDestination(*second), pitch.get());

    // Only the replacing source is heard.
    first->scheduleBuffer(constantBuffer(0.25f, 512));
    second->scheduleBuffer(constantBuffer(0.5f, 512));
    first->play();
    second->play();
    const AudioBuffer out = desk.render(256);
    // Only 0.5 is heard, not the 0.75 that both sources together would give.
    EXPECT_FLOAT_EQ(out.channel(0)[100], 0.5f);
}

TEST(AudioEngineGraph, RefusesLoopsUnattachedNodesAndMissingBuses) {
    OfflineEngine desk;
    auto a = attachMixer(*desk.engine);
    auto b = attachMixer(*desk.engine);
    auto eq = std::make_shared<EqNode>(1);
    desk.engine->attach(eq);
    ASSERT_GE(desk.engine->connect(*a, *b), 0);
    // a already feeds b, so connecting b into a would close a loop.
    EXPECT_EQ(desk.engine->connect(*b, *a), -1);
    EXPECT_EQ(desk.engine->connect(*a, *a), -1);
    EXPECT_EQ(desk.engine->connect(*a, *eq, 1), -1); // an effect has bus 0 only
    auto player = std::make_shared<PlayerNode>();
    // player is not attached yet, so it cannot be connected.
    EXPECT_EQ(desk.engine->connect(*player, *a), -1);
    desk.engine->attach(player);
    EXPECT_EQ(desk.engine->connect(*a, *player), -1); // a player has no input
    // The refused connects left a's one connection to b as it was.
    EXPECT_EQ(desk.engine->outputDestination(*a), b.get());
}

TEST(AudioEngineGraph, NodesThatDoNotReachTheOutputAreNotRendered) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto island = attachMixer(*desk.engine);
    auto player = desk.attachPlayer(*island);
    player->scheduleBuffer(constantBuffer(0.5f, 1000));
    player->play();
    const AudioBuffer out = desk.render(512);
    EXPECT_EQ(out.peakMagnitude(), 0.0f);
    // The player is not even pulled while its mixer is cut off: its rendered count stays 0, then
    // advances by exactly one 512-frame block once connected.
    EXPECT_EQ(player->renderedFrames(), 0);
    desk.engine->connect(*island, *desk.mainMixer);
    desk.render(512);
    EXPECT_EQ(player->renderedFrames(), 512);
}

TEST(AudioEngineMix, VolumesArePlainGainsAndMayExceedOne) {
    struct Case {
        float playerVolume;
        float mixerVolume;
        float mainVolume;
    };
    for (const Case& c : {Case{1.0f, 1.0f, 1.0f}, Case{1.5f, 1.0f, 1.0f}, Case{0.8f, 1.25f, 1.4f},
                          Case{0.0f, 1.0f, 1.0f}, Case{1.0f, 0.5f, 0.9f}}) {
        OfflineEngine desk;
        ASSERT_TRUE(desk.start());
        auto bus = attachMixer(*desk.engine);
        desk.engine->connect(*bus, *desk.mainMixer);
        auto player = desk.attachPlayer(*bus);
        player->setVolume(c.playerVolume);
        bus->setVolume(c.mixerVolume);
        desk.mainMixer->setVolume(c.mainVolume);
        player->scheduleBuffer(constantBuffer(0.4f, 2048));
        player->play();
        const AudioBuffer out = desk.render(1024);
        // Gains multiply with no clamp. For the case 0.8, 1.25 and 1.4, the expected value is 0.4
        // × 0.8 × 1.25 × 1.4 = 0.56.
        const float expected = 0.4f * c.playerVolume * c.mixerVolume * c.mainVolume;
        EXPECT_NEAR(out.channel(0)[512], expected, 1e-6) << c.playerVolume << " " << c.mixerVolume;
        EXPECT_NEAR(out.channel(1)[512], expected, 1e-6);
    }
}

TEST(AudioEngineMix, PanIsABalance) {
    struct Case {
        float pan;
        float left;
        float right;
    };
    // Pan lowers only the opposite side, to 1 - |pan|: -0.5 keeps left at 1 and sets right to 0.5,
    // 0.25 sets left to 0.75 and keeps right at 1, and -3.0 gives the same result as -1.
    for (const Case& c : {Case{-1.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f}, Case{0.0f, 1.0f, 1.0f},
                          Case{-0.5f, 1.0f, 0.5f}, Case{0.25f, 0.75f, 1.0f}, Case{-3.0f, 1.0f, 0.0f}}) {
        OfflineEngine desk;
        ASSERT_TRUE(desk.start());
        auto bus = attachMixer(*desk.engine);
        desk.engine->connect(*bus, *desk.mainMixer);
        auto player = desk.attachPlayer(*bus);
        bus->setPan(c.pan);
        player->scheduleBuffer(constantBuffer(0.5f, 2048));
        player->play();
        const AudioBuffer out = desk.render(1024);
        EXPECT_NEAR(out.channel(0)[600], 0.5f * c.left, 1e-6) << "pan " << c.pan;
        EXPECT_NEAR(out.channel(1)[600], 0.5f * c.right, 1e-6) << "pan " << c.pan;
    }
}

TEST(AudioEngineMix, MixerInputBusesHaveTheirOwnVolumeAndPan) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto a = desk.attachPlayer(*desk.mainMixer);
    auto b = desk.attachPlayer(*desk.mainMixer);
    // Input-bus settings apply to one connection: a's bus is halved and b's is panned fully right.
    desk.mainMixer->setInputVolume(desk.engine->outputBus(*a), 0.5f);
    desk.mainMixer->setInputPan(desk.engine->outputBus(*b), 1.0f);
    a->scheduleBuffer(constantBuffer(0.2f, 2048));
    b->scheduleBuffer(constantBuffer(0.3f, 2048));
    a->play();
    b->play();
    const AudioBuffer out = desk.render(1024);
    // Left gets only a, at 0.2 × 0.5 = 0.1; right gets that plus b's full 0.3.
    EXPECT_NEAR(out.channel(0)[700], 0.1f, 1e-6);
    EXPECT_NEAR(out.channel(1)[700], 0.1f + 0.3f, 1e-6);
}

TEST(AudioEngineMix, VolumeChangesRampInsteadOfJumping) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->scheduleBuffer(constantBuffer(0.5f, 8192));
    player->play();
    desk.render(1024);
    player->setVolume(0.0f);
    const AudioBuffer out = desk.render(1024);
    float largestStep = 0.0f;
    for (int i = 1; i < 1024; ++i) {
        largestStep = std::max(largestStep, std::fabs(out.channel(0)[i] - out.channel(0)[i - 1]));
    }
    // Falling from 0.5 to 0 with no step above 0.01 takes at least 50 frames, and the block must
    // still reach 0 by its last frame.
    EXPECT_LT(largestStep, 0.01f);
    EXPECT_FLOAT_EQ(out.channel(0)[1023], 0.0f);
}

TEST(AudioEngineMix, NotANumberGainsAreIgnored) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto player = desk.attachPlayer(*desk.mainMixer);
    player->setVolume(0.5f);
    player->setVolume(std::nanf(""));
    player->setPan(std::nanf(""));
    player->setVolume(std::numeric_limits<float>::infinity());
    // NaN and infinity are dropped: volume keeps its last valid 0.5 and pan keeps its default of
    // 0.
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);
    EXPECT_FLOAT_EQ(player->pan(), 0.0f);
}

TEST(AudioEngineTaps, LevelTapKeepsThePeakAfterVolumeUntilTaken) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto bus = attachMixer(*desk.engine);
    desk.engine->connect(*bus, *desk.mainMixer);
    auto player = desk.attachPlayer(*bus);
    bus->setVolume(0.5f);
    bus->installLevelTap();
    auto buffer = constantBuffer(0.0f, 1024);
    buffer->channel(1)[300] = -0.8f;
    buffer->channel(0)[700] = 0.3f;
    player->scheduleBuffer(buffer);
    player->play();
    desk.render(1024);
    // The tap reads after the bus volume. The largest magnitude is 0.8 × 0.5 = 0.4, which beats
    // 0.3 × 0.5 = 0.15 on the other channel, and taking the peak resets it to 0.
    EXPECT_FLOAT_EQ(bus->takeLevelPeak(), 0.4f);
    EXPECT_FLOAT_EQ(bus->takeLevelPeak(), 0.0f);
    bus->removeLevelTap();
    player->scheduleBuffer(constantBuffer(0.9f, 256));
    desk.render(256);
    // With the tap removed nothing is recorded, though this block alone would peak at 0.9 × 0.5 =
    // 0.45.
    EXPECT_FLOAT_EQ(bus->takeLevelPeak(), 0.0f);
}

TEST(AudioEngineStart, StartsOnceAndStopsCleanly) {
    OfflineEngine desk;
    EXPECT_FALSE(desk.engine->isRunning());
    ASSERT_TRUE(desk.start());
    EXPECT_TRUE(desk.engine->isRunning());
    // A second start on a running engine still reports success.
    EXPECT_TRUE(desk.start());
    desk.engine->stop();
    EXPECT_FALSE(desk.engine->isRunning());
    // Stopping an already stopped engine is allowed.
    desk.engine->stop();
}

TEST(AudioEngineStart, StartFailureIsAnErrorTextAndPlayersStayStopped) {
    AudioEngine engine(std::make_unique<vorlix::test::FailingOutputDevice>());
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, *engine.mainMixer());
    QString error;
    EXPECT_FALSE(engine.start(&error));
    // The failed start is reported through the error text.
    EXPECT_TRUE(error.contains(QStringLiteral("could not be opened")));
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->isPlaying());
    // An engine that never renders keeps nothing: every click or tone scheduled on it
    // would otherwise wait there for good.
    int completions = 0;
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(
            player->scheduleBuffer(constantBuffer(0.5f, 64), [&](CompletionReason) { ++completions; }));
    }
    EXPECT_EQ(player->queuedItemCount(), 0);
    player->stop();
    vorlix::test::spinEventLoop(50);
    // Each refused schedule returned false, and its completion handler was never called, even
    // after the event loop ran.
    EXPECT_EQ(completions, 0);
}

TEST(AudioEngineStart, AStoppedEngineKeepsNothingScheduled) {
    OfflineEngine desk;
    auto player = desk.attachPlayer(*desk.mainMixer);
    EXPECT_FALSE(player->scheduleBuffer(constantBuffer(0.5f, 64))) << "not started yet";
    ASSERT_TRUE(desk.start());
    EXPECT_TRUE(player->scheduleBuffer(constantBuffer(0.5f, 64)));
    desk.engine->stop();
    EXPECT_FALSE(player->scheduleBuffer(constantBuffer(0.5f, 64)));
    // stop() refuses new items but keeps the one queued while the engine ran.
    EXPECT_EQ(player->queuedItemCount(), 1) << "only what was scheduled while it ran";
}

TEST(AudioEngineGraph, ADetachedNodeLeavesTheGraphAndIsFreed) {
    OfflineEngine desk;
    ASSERT_TRUE(desk.start());
    auto mixer = attachMixer(*desk.engine);
    desk.engine->connect(*mixer, *desk.mainMixer);
    const int nodesBefore = desk.engine->attachedNodeCount();
    const int connectionsBefore = desk.engine->connectionCount();
    auto player = std::make_shared<PlayerNode>();
    desk.engine->attach(player);
    EXPECT_EQ(desk.engine->connect(*player, *mixer), 0);
    int dropped = 0;
    // Counts only completions reported as Dropped. At 44100 frames the buffer far outlasts the 256
    // frames rendered before detach, so it cannot finish by being played.
    player->scheduleBuffer(constantBuffer(0.5f, 44100), [&](CompletionReason reason) {
        dropped += reason == CompletionReason::Dropped ? 1 : 0;
    });
    ASSERT_TRUE(player->play());
    EXPECT_GT(desk.render(256).peakMagnitude(), 0.4f);

    const std::weak_ptr<PlayerNode> watch = player;
    desk.engine->detach(*player);
    EXPECT_FALSE(player->isAttached());
    EXPECT_FALSE(player->isPlaying());
    // Both counts return to their values from before the player was attached, so its connection
    // went with it.
    EXPECT_EQ(desk.engine->attachedNodeCount(), nodesBefore);
    EXPECT_EQ(desk.engine->connectionCount(), connectionsBefore);
    EXPECT_FALSE(player->scheduleBuffer(constantBuffer(0.5f, 64)));
    EXPECT_EQ(desk.render(256).peakMagnitude(), 0.0f);
    // The buffer still queued at detach is reported exactly once as Dropped.
    EXPECT_TRUE(vorlix::test::waitUntil([&] { return dropped == 1; }));
    player.reset();
    desk.render(256);
    // After the test drops its last reference and a render runs, the weak pointer must expire,
    // showing the engine kept no reference to the detached player.
    EXPECT_TRUE(vorlix::test::waitUntil([&] { return watch.expired(); })) << "the engine still holds it";
    // Its bus is free for the next source.
    auto next = std::make_shared<PlayerNode>();
    desk.engine->attach(next);
    // The detached player's bus 0 on mixer is free again.
    EXPECT_EQ(desk.engine->connect(*next, *mixer), 0);
    // The main mixer stays.
    desk.engine->detach(*desk.mainMixer);
    // Detaching the main mixer is ignored; it stays attached.
    EXPECT_TRUE(desk.mainMixer->isAttached());
}
