// Operations on the whole desk, checked on a desk that is busy: a cue jump with the
// preview running, stopping every track, the reset and the shutdown.
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/FakeKeyboardHost.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "audio/nodes/PlayerNode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

constexpr int kCountingFrames = 8000;

struct BusyDesk : ModelFixture {
    explicit BusyDesk(const Adjust& adjust = {}) : ModelFixture(256, adjust) {
        test::spinEventLoop(10); // the restore's turn
        model->prepareAudioEngineIfNeeded();
        counting = test::addLibraryTrack(*model, newCountingFile());
    }
    void startPreview() {
        model->selectedImportId = counting;
        model->toggleImportPlay();
        EXPECT_TRUE(test::waitUntil([&] { return model->importPlaying.get(); }));
    }
    QString newCountingFile() {
        return test::writeCounting(files.filePath(QStringLiteral("counting%1.wav").arg(++made)),
                                   kCountingFrames);
    }
    QTemporaryDir files;
    int made = 0;
    QUuid counting;
};

} // namespace

TEST(CueJump, MovesAPlayingPreviewToTheCue) {
    BusyDesk desk;
    VorlixViewModel& model = *desk.model;
    desk.startPreview();
    test::playDesk(desk, 1024);
    model.addOrJumpCue(0.5);
    test::playDesk(desk, 1024);
    model.addOrJumpCue(0.51); // near the cue: a jump to it
    EXPECT_EQ(model.playhead, 0.5);
    EXPECT_DOUBLE_EQ(model.currentTrackPosition, 0.5 * kCountingFrames / 44100.0);
    const audio::AudioBuffer after = test::playDesk(desk, 256);
    EXPECT_NEAR(test::countingFrameOf(after.channel(0)[test::kRackSettleFrames], 0.85 * 0.9, kCountingFrames),
                kCountingFrames / 2 + test::kRackSettleFrames, 2.0);

    // With the preview stopped a jump moves only the bar.
    model.stopImport();
    model.jumpToCue(0.25);
    EXPECT_EQ(model.playhead, 0.25);
    EXPECT_EQ(model.currentTrackPosition, 0.0);
    EXPECT_FALSE(model.importPlaying);
}

TEST(StopAllTracks, APausedTrackLeavesBothSetsAndReplaysFromWhereItWasPaused) {
    BusyDesk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid paused = desk.counting;
    ASSERT_TRUE(test::startTrack(model, paused));
    test::playDesk(desk, 2000);
    desk.clock->advance(0.05);
    model.toggleTrackPlayback(paused); // paused at 0.05 s
    ASSERT_TRUE(model.pausedTrackIds->contains(paused));
    model.stopAllTracks();
    EXPECT_FALSE(model.pausedTrackIds->contains(paused));
    EXPECT_FALSE(model.playingTrackIds->contains(paused));
    const audio::AudioBuffer stopped = test::playDesk(desk, 1024);
    EXPECT_LT(test::rms(stopped.channel(0) + 512, 512), 1e-5) << "the paused track sounds"; // after its fade
    model.toggleTrackPlayback(paused);
    EXPECT_TRUE(model.playingTrackIds->contains(paused));
    EXPECT_NEAR(model.trackPositions->value(paused), 0.05, 1e-9);
    const audio::AudioBuffer replay = test::playDesk(desk, 256);
    EXPECT_NEAR(test::countingFrameOf(replay.channel(0)[test::kRackSettleFrames], 0.8 * 0.9, kCountingFrames),
                0.05 * 44100 + test::kRackSettleFrames, 2.0);
}

TEST(ResetAll, LeavesOnlyTheMetersClockRunning) {
    BusyDesk desk;
    VorlixViewModel& model = *desk.model;
    ASSERT_TRUE(test::startTrack(model, desk.counting));
    model.togglePlay();
    model.toggleSequencer();
    desk.clock->advance(0.2);
    ASSERT_GE(desk.clock->activeTimerCount(), 4);
    model.resetAll();
    desk.clock->advance(0.1); // the reset's own throttled apply, and the position clock's last tick
    EXPECT_EQ(desk.clock->activeTimerCount(), 1);
    const double playhead = model.playhead;
    desk.clock->advance(1.0);
    EXPECT_EQ(model.playhead, playhead);
}

TEST(Shutdown, StopsEverythingThatPlaysAndEveryKeyMonitor) {
    test::FakeKeyboardHost keys;
    BusyDesk desk([&](VorlixViewModel::Environment& environment) { environment.keyboardHost = &keys; });
    VorlixViewModel& model = *desk.model;
    model.installKeyboardMonitorIfNeeded();
    ASSERT_FALSE(keys.monitors.empty());
    const QUuid second = test::addLibraryTrack(model, desk.newCountingFile());
    ASSERT_TRUE(test::startTrack(model, desk.counting));
    ASSERT_TRUE(test::startTrack(model, second));
    desk.startPreview();
    model.togglePlay();
    model.toggleSequencer();
    test::playDesk(desk, 2048);
    const auto track = model.trackPlayer(desk.counting);
    const auto importPlayer = model.audioNodes().importPlayer;
    ASSERT_TRUE(track->isPlaying());
    ASSERT_TRUE(importPlayer->isPlaying());

    model.shutdown();
    EXPECT_TRUE(keys.monitors.empty());
    EXPECT_TRUE(model.playingTrackIds->isEmpty());
    EXPECT_FALSE(track->isPlaying());
    EXPECT_FALSE(model.trackPlayer(second)->isPlaying());
    EXPECT_FALSE(model.importPlaying);
    EXPECT_FALSE(importPlayer->isPlaying());
    EXPECT_FALSE(model.sequencerRunning);
    EXPECT_EQ(desk.clock->activeTimerCount(), 0);
    // Nothing left to start a new pass: the completions of the stopped players queue nothing.
    test::spinEventLoop(30);
    EXPECT_EQ(track->queuedItemCount(), 0);
    EXPECT_EQ(importPlayer->queuedItemCount(), 0);
}

TEST(HotCues, NearMeansStrictlyCloserThanEachOperationsTolerance) {
    struct Case {
        const char* what;
        bool remove; // removeCue, else addOrJumpCue
        double at;
        QList<double> cuesAfter;
        double playheadAfter;
    };
    // One cue at 0.5, the playhead at 0.1: a jump is within 0.028, a removal within 0.035.
    const Case cases[] = {
        {"jump from above", false, 0.5279, {0.5}, 0.5},
        {"jump from below", false, 0.4721, {0.5}, 0.5},
        {"just too far above to jump", false, 0.5281, {0.5, 0.5281}, 0.1},
        {"just too far below to jump", false, 0.4719, {0.4719, 0.5}, 0.1},
        {"remove from above", true, 0.5349, {}, 0.1},
        {"remove from below", true, 0.4651, {}, 0.1},
        {"just too far above to remove", true, 0.5351, {0.5}, 0.1},
        {"just too far below to remove", true, 0.4649, {0.5}, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture desk;
        VorlixViewModel& model = *desk.model;
        model.hotCues = QList<double>{0.5};
        model.playhead = 0.1;
        if (c.remove) {
            model.removeCue(c.at);
        } else {
            model.addOrJumpCue(c.at);
        }
        // As vectors: Qt compares two lists of doubles with memcmp, which an empty list
        // (no storage) hands a null pointer.
        EXPECT_EQ(std::vector<double>(model.hotCues->cbegin(), model.hotCues->cend()),
                  std::vector<double>(c.cuesAfter.cbegin(), c.cuesAfter.cend()));
        EXPECT_EQ(model.playhead, c.playheadAfter);
    }

    // Exactly at the reach is not near: from a cue at 0 the distance is the tolerance itself.
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.hotCues = QList<double>{0.0};
    model.playhead = 0.1;
    model.addOrJumpCue(0.028);
    EXPECT_EQ(model.playhead, 0.1);
    EXPECT_EQ(model.hotCues.get(), (QList<double>{0.0, 0.028}));
    model.hotCues = QList<double>{0.0};
    model.removeCue(0.035);
    EXPECT_EQ(model.hotCues.get(), QList<double>{0.0});
}
