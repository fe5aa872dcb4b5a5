/*
 * Exercises the view model's hot cues, its full reset and its shutdown on a ModelFixture desk
 * driven by a manual clock and offline rendering. The cue tests cover adding, jumping to a nearby
 * cue, clamping to the 0 to 1 range, the eight-cue limit, removal, clearing, and how a jump
 * re-anchors the position the transport advances. The reset test loads the desk with sounding
 * sources and changed settings, then checks for lasting silence and for which values return to
 * their initial state. The shutdown test uses a microphone running on its own thread and checks
 * that timers, level taps, the engine and capture all stop while published state stays.
 */
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vorlix;
using vorlix::test::ModelFixture;

TEST(HotCues, AddJumpAndTheEightCueLimit) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.addOrJumpCue(0.5);
    EXPECT_EQ(model.hotCues.get(), QList<double>{0.5});
    model.addOrJumpCue(0.52); // near 0.5: a jump, not a new cue
    EXPECT_EQ(model.hotCues.get(), QList<double>{0.5});
    EXPECT_EQ(model.playhead, 0.5);
    // 0.2 is far from 0.5, so it is added, and the list stays sorted ascending.
    model.addOrJumpCue(0.2);
    EXPECT_EQ(model.hotCues.get(), (QList<double>{0.2, 0.5}));

    model.hotCues = QList<double>{0.30, 0.33};
    model.addOrJumpCue(0.315); // both near: the first in the list wins
    EXPECT_EQ(model.playhead, 0.30);
    model.hotCues = QList<double>{};
    // Positions outside the 0 to 1 range are clamped: 1.7 is stored as 1.0 and -3.0 as 0.0, sorted
    // into {0.0, 1.0}.
    model.addOrJumpCue(1.7);
    model.addOrJumpCue(-3.0);
    EXPECT_EQ(model.hotCues.get(), (QList<double>{0.0, 1.0}));

    // The eighth cue still goes in; a ninth does not.
    model.hotCues = QList<double>{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    model.addOrJumpCue(0.7);
    EXPECT_EQ(model.hotCues->size(), 8);
    model.playhead = 0.05;
    model.addOrJumpCue(0.95); // full and far from every cue: nothing happens
    EXPECT_EQ(model.hotCues->size(), 8);
    EXPECT_EQ(model.playhead, 0.05);
}

TEST(HotCues, RemoveAndClearAndJumpReanchorsTheBarClock) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.hotCues = QList<double>{0.5, 0.53};
    // 0.6 is near neither cue, so nothing is removed; 0.51 is near both 0.5 and 0.53, and the next
    // check shows both are removed.
    model.removeCue(0.6);
    EXPECT_EQ(model.hotCues->size(), 2);
    model.removeCue(0.51);
    EXPECT_TRUE(model.hotCues->isEmpty());
    int announcements = 0;
    // The list is already empty, yet clearing still announces exactly one change.
    QObject::connect(&model, &VorlixViewModel::objectWillChange, [&] { ++announcements; });
    model.clearCues();
    EXPECT_EQ(announcements, 1);

    model.setBpm(120);
    model.togglePlay();
    desk.clock->advance(0.3);
    // At 120 BPM a four-beat bar lasts 2 s, so 0.5 s later the playhead should be 0.25 + 0.25 =
    // 0.5, within one 1/60 tick.
    model.jumpToCue(0.25);
    desk.clock->advance(0.5 + 1e-9); // a quarter bar at 120 BPM
    EXPECT_NEAR(model.playhead, 0.5, 1.0 / 60.0);
    // Out-of-range jumps clamp as adding does, so 4.0 lands at 1.0.
    model.jumpToCue(4.0);
    EXPECT_EQ(model.playhead, 1.0);
}

TEST(ResetAll, FromABusyDeskLeavesSilenceAndTheInitialValues) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    test::spinEventLoop(10);
    QTemporaryDir files;
    const QString loop = files.filePath(QStringLiteral("loop.wav"));
    ASSERT_TRUE(test::writeWav(loop, test::makeSine(220.0, 0.4f, 44100), test::WavSampleFormat::Float32));
    const VorlImportedTrack track(loop);
    model.importedTracks.mutate([&](auto& tracks) { tracks.append(track); });
    model.selectedImportId = track.id;
    ASSERT_TRUE(test::startTrack(model, track.id));
    model.toggleImportPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }));
    for (int column = 0; column < 16; ++column) {
        model.toggleSequencerCell(0, column);
    }
    model.toggleSequencer();
    model.togglePlay();
    for (int hit = 0; hit < 5; ++hit) {
        model.triggerPad(5, false); // the riser, queued
    }
    for (int beep = 0; beep < 4; ++beep) {
        model.playSoundCheckTone(); // queued one after another: 1.4 s
    }
    const QString drop = files.filePath(QStringLiteral("drop.wav"));
    // Opening the file for writing creates an empty file at the path passed with the voice buffer.
    QFile(drop).open(QIODevice::WriteOnly);
    model.scheduleVoiceBuffer(std::make_shared<audio::AudioBuffer>(test::makeSine(300.0, 0.5f, 4 * 44100)),
                              drop);
    model.reverbMix = 0.6;
    model.delayMix = 0.5;
    model.delayFeedback = 0.9;
    model.postFXGain = 1.4;
    model.addOrJumpCue(0.4);
    model.setBpm(150);
    model.deckBBlend = 0.3;
    for (int i = 0; i < 20; ++i) {
        desk.clock->advance(0.05);
        desk.render(2205);
        QCoreApplication::processEvents();
    }
    // The desk must be audible before the reset, or the silence checks below would prove nothing.
    ASSERT_GT(desk.render(2048).peakMagnitude(), 0.05f);

    model.resetAll();
    desk.render(2048); // ramps settle and the low-pass stops ringing
    for (int i = 0; i < 20; ++i) {
        desk.clock->advance(0.05);
        // Twenty 50 ms blocks, a second in all, must stay near zero, so none of the queued riser
        // hits, tones, voice audio or feedback-0.9 delay tail may sound again.
        ASSERT_LT(desk.render(2205).peakMagnitude(), 1e-4f) << "block " << i;
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(model.isPlaying);
    EXPECT_FALSE(model.sequencerRunning);
    EXPECT_FALSE(model.importPlaying);
    EXPECT_TRUE(model.playingTrackIds->isEmpty());
    EXPECT_EQ(model.playhead, 0.0);
    EXPECT_EQ(model.currentTrackPosition, 0.0);
    EXPECT_TRUE(model.hotCues->isEmpty());
    EXPECT_EQ(model.reverbMix, 0.0);
    EXPECT_EQ(model.delayMix, 0.0);
    EXPECT_EQ(model.delayFeedback, 0.4);
    EXPECT_EQ(model.postFXGain, 1.0);
    // Kept: tempo, metronome volume, grid, library and selection.
    EXPECT_EQ(model.bpm, 150.0);
    EXPECT_EQ(model.deckBBlend, 0.3);
    // The grid survives: column 7 of row 0 was set by the loop above.
    EXPECT_TRUE(model.sequencerCell(0, 7));
    EXPECT_EQ(model.importedTracks->size(), 1);
    EXPECT_EQ(*model.selectedImportId.get(), track.id);
    // Everything still plays afterwards.
    model.triggerPad(0, false);
    EXPECT_GT(desk.render(2048).peakMagnitude(), 0.05f);
}

namespace {
// A microphone that delivers silence from a thread of its own.
// The desk stops and drops its microphone on a thread it lets go, which may outlive the test:
// the state the test reads is shared with the device, never on the test's stack.
class SilentMicrophone final : public audio::CaptureDevice {
  public:
    // The running flag is shared, so it lives on after the device is destroyed.
    explicit SilentMicrophone(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
    // The destructor stops capture, which joins the thread before the members it uses go away.
    ~SilentMicrophone() override { stop(); }
    int channelCount() override { return 1; }
    bool start(CaptureFunction capture, QString*) override {
        capture_ = std::move(capture);
        running_->store(true);
        // Until the flag clears, the thread delivers 256 frames of silence about every 5 ms; the
        // thread captures this, so the object must outlive it.
        thread_ = std::thread([this] {
            std::vector<float> silence(256, 0.0f);
            const float* channels[1] = {silence.data()};
            while (running_->load()) {
                capture_(channels, 1, 256);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        return true;
    }
    void stop() override {
        // The flag is cleared before the join, so the loop sees it and exits.
        running_->store(false);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The answer comes from the shared flag, which the test can still read after the desk drops
    // the device.
    bool isRunning() const override { return running_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> running_;
    CaptureFunction capture_;
    std::thread thread_;
};
} // namespace

TEST(Shutdown, LeavesNoTimerTapOrMicrophoneRunning) {
    const auto running = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>& microphone = *running;
    ModelFixture desk(256, [&](VorlixViewModel::Environment& environment) {
        // Each device gets its own copy of the shared pointer to the test's flag.
        environment.makeCaptureDevice = [running] { return std::make_unique<SilentMicrophone>(running); };
        // Permission is granted at once, inside the request call.
        environment.requestMicrophonePermission = [](std::function<void(bool)> answer) { answer(true); };
    });
    VorlixViewModel& model = *desk.model;
    test::spinEventLoop(10);
    model.prepareAudioEngineIfNeeded();
    model.togglePlay();
    model.toggleSequencer();
    model.masterVolume = 0.5; // a throttled apply pending
    model.setChassisSlapEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return microphone.load(); }));
    // Transport, sequencer and the pending throttled apply each add to the count of running
    // timers.
    EXPECT_GE(desk.clock->activeTimerCount(), 4);

    model.shutdown();
    EXPECT_EQ(desk.clock->activeTimerCount(), 0);
    // The microphone stops off the main thread, at once.
    EXPECT_TRUE(test::waitUntil([&] { return !microphone.load(); }, 1000));
    // Shutdown dismisses the flash exactly once.
    EXPECT_EQ(desk.flashes.dismissals, 1); // no flash stays on screen
    const auto nodes = model.audioNodes();
    for (auto* mixer :
         {nodes.padsMixer.get(), nodes.importMixer.get(), nodes.mainMixer.get(), nodes.voiceBusMixer.get()}) {
        EXPECT_FALSE(mixer->hasLevelTap());
    }
    // The engine must have stopped as well.
    EXPECT_FALSE(nodes.engine->isRunning());
    // The published state stays as it was.
    EXPECT_TRUE(model.isPlaying);
    EXPECT_TRUE(model.chassisSlapEnabled);
    model.shutdown(); // twice is harmless
}
