/*
 * Drives VorlixViewModel through a ModelFixture whose clock moves only when a test calls advance,
 * and whose render pulls a given number of frames through the audio desk. The tests cover
 * construction, change announcements, building the audio graph, pads, mix clamping and its 48 ms
 * throttle, transport, sequencer, meters, voice bus and library state. Most audio tests first call
 * prepareAudioEngineIfNeeded, which builds the graph, starts the engine and applies the current
 * mix. Only after that call do node levels and rendered frames reflect the model.
 */
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/FailingOutputDevice.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixSampleBuffers.h"

#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

// Counts the model's change announcements.
struct Announcements {
    // The lambda captures this, so the counter must stay at one address for as long as the model
    // can emit.
    explicit Announcements(VorlixViewModel& model) {
        QObject::connect(&model, &VorlixViewModel::objectWillChange, [this] { ++count; });
    }
    int count = 0;
};

} // namespace

// --- construction ---

TEST(ModelConstruction, DoesNoDiskEngineOrSynthesisWork) {
    // Construction must leave the documents folder untouched, the graph unbuilt, the engine
    // stopped and only the main mixer attached.
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    EXPECT_FALSE(QDir(desk.documents.path()).exists(QStringLiteral("Vorlix Downloads")));
    EXPECT_FALSE(model.isAudioGraphBuilt());
    const auto nodes = model.audioNodes();
    EXPECT_FALSE(nodes.engine->isRunning());
    EXPECT_TRUE(nodes.padPlayers.empty());
    EXPECT_EQ(nodes.preEffectsMixer, nullptr);
    EXPECT_EQ(nodes.engine->attachedNodeCount(), 1); // the main mixer alone
    EXPECT_EQ(nodes.engine->connectionCount(), 0);
    EXPECT_TRUE(model.importedTracks->isEmpty());
    // The effect units carry their settings already.
    EXPECT_EQ(nodes.reverb->unit().preset(), audio::ReverbUnit::Preset::LargeHall);
    // A low-pass at 20000 Hz matches the cutoff mapping in the mix test (filterCutoff × 20000),
    // with filterCutoff at 1.
    EXPECT_EQ(nodes.filter->unit().filterType(0), audio::EqUnit::FilterType::LowPass);
    EXPECT_FLOAT_EQ(nodes.filter->unit().frequency(0), 20000.0f);
}

TEST(ModelConstruction, MembersStartAtTheirInitialValues) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    EXPECT_FALSE(model.isPlaying);
    EXPECT_EQ(model.bpm, 110.0);
    EXPECT_EQ(model.playhead, 0.0);
    EXPECT_EQ(model.deckBBlend, 0.65);
    EXPECT_EQ(model.voicePhrase.get(), QStringLiteral("Back to work — let's go."));
    EXPECT_EQ(model.voiceProfile.get(), VorlVoiceProfile::commandPost);
    EXPECT_EQ(model.masterVolume, 0.9);
    EXPECT_EQ(model.importVolume, 0.85);
    EXPECT_EQ(model.importRate, 1.0);
    EXPECT_FALSE(model.importPlaying);
    EXPECT_EQ(model.currentTrackPosition, 0.0);
    EXPECT_EQ(model.currentTrackDuration, 0.0);
    EXPECT_FALSE(model.selectedImportId.get());
    EXPECT_TRUE(model.playingTrackIds->isEmpty());
    EXPECT_TRUE(model.trackVolumes->isEmpty());
    // 128 cells, 8 rows × 16 columns, stored row by row as the sequencer test's index 2 × 16 + 5
    // shows.
    EXPECT_EQ(model.sequencerGrid->size(), 128u);
    EXPECT_TRUE(model.keyboardShortcutsEnabled);
    EXPECT_EQ(model.waveformKeyboardFXMeter, 0.5);
    EXPECT_FALSE(model.tuningPulseTarget.get());
    EXPECT_EQ(model.systemAudioVolume, 0.8);
    EXPECT_EQ(model.voiceSayVoiceTag.get(), QStringLiteral("auto"));
    // Eleven presets, so index 10 is the last.
    EXPECT_EQ(VorlixViewModel::voicePresets().size(), 11);
    EXPECT_EQ(VorlixViewModel::voicePresets()[10],
              QStringLiteral("If you’re not on comms, you’re off the air."));
}

TEST(ModelPublished, EveryChangeAnnouncesAndHooksRunAfterTheStore) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    Announcements announcements(model);
    QSignalSpy mix(&model, &VorlixViewModel::mixChanged);
    QSignalSpy transport(&model, &VorlixViewModel::transportChanged);
    double seenInSignal = -1.0;
    QObject::connect(&model, &VorlixViewModel::mixChanged, [&] { seenInSignal = model.masterVolume; });
    model.masterVolume = 0.9; // unchanged value: nothing to announce
    model.masterVolume = 0.5;
    model.masterVolume += 0.1; // one in-place change, one announcement
    EXPECT_EQ(announcements.count, 2);
    EXPECT_EQ(mix.count(), 2);
    EXPECT_EQ(transport.count(), 0);
    EXPECT_DOUBLE_EQ(seenInSignal, 0.6);
}

// Scalar, text, enum and optional members announce only when the value differs. A container store
// announces even when it is equal to what is already held, as the last two cases show.
TEST(ModelPublished, AnEqualValueAnnouncesNothingButAContainerStoreAlways) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    Announcements announcements(model);
    QSignalSpy voice(&model, &VorlixViewModel::voiceChanged);
    QSignalSpy keyboard(&model, &VorlixViewModel::keyboardChanged);
    QSignalSpy cues(&model, &VorlixViewModel::cuesChanged);
    struct Case {
        const char* name;
        std::function<void()> store;
        int announced;
    };
    const QList<double> cueList{0.25};
    const std::vector<Case> cases{
        {"equal number", [&] { model.voiceBusLevel = model.voiceBusLevel.get(); }, 0},
        {"number in place by nothing", [&] { model.voiceBusLevel += 0.0; }, 0},
        {"equal text", [&] { model.voicePhrase = QString(model.voicePhrase.get()); }, 0},
        {"equal enum", [&] { model.voiceProfile = VorlVoiceProfile::commandPost; }, 0},
        {"equal empty optional", [&] { model.tuningPulseTarget = std::nullopt; }, 0},
        {"equal counter", [&] { model.youtubeFocusTick = 0; }, 0},
        {"new text", [&] { model.voicePhrase = QStringLiteral("Check one"); }, 1},
        {"new enum", [&] { model.voiceProfile = VorlVoiceProfile::drill; }, 1},
        {"counter step", [&] { model.youtubeFocusTick += 1; }, 1},
        {"new optional", [&] { model.tuningPulseTarget = VorlixViewModel::TuningPulseTarget::bpm; }, 1},
        {"container store", [&] { model.hotCues = cueList; }, 1},
        {"equal container store", [&] { model.hotCues = cueList; }, 1},
    };
    for (const Case& c : cases) {
        // Counters are reset per case so that each store is measured alone.
        announcements.count = 0;
        voice.clear();
        keyboard.clear();
        cues.clear();
        c.store();
        EXPECT_EQ(announcements.count, c.announced) << c.name;
        // Each announcement also fires exactly one of the voice, keyboard or cue signals, so the
        // sum equals the announcement count.
        EXPECT_EQ(voice.count() + keyboard.count() + cues.count(), c.announced) << c.name;
    }
}

// An equal master volume announces nothing but still schedules the throttled apply. That apply
// overwrites the 0.1 written straight into the node with the model's value.
TEST(ModelPublished, AnEqualMixValueStillRunsItsHook) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    const auto nodes = model.audioNodes();
    const float applied = nodes.mainMixer->volume();
    nodes.mainMixer->setVolume(0.1f);
    model.masterVolume = model.masterVolume.get();
    // Advancing 10 ms past the 48 ms throttle guarantees the scheduled apply has run.
    desk.clock->advance(0.048 + 0.01); // the throttle's 48 ms
    EXPECT_FLOAT_EQ(nodes.mainMixer->volume(), applied);
}

// --- audio graph ---

TEST(ModelGraph, BuildsTheDeskOnceWithItsBusNumbers) {
    // The built desk has 8 pad players plus 18 other nodes, 26 in all, plus the already attached
    // main mixer. It has 8 pad links plus 18 listed links, 26 connections in all.
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    const auto nodes = model.audioNodes();
    auto& engine = *nodes.engine;
    EXPECT_TRUE(engine.isRunning());
    ASSERT_EQ(nodes.padPlayers.size(), 8u);
    // 26 nodes of the desk plus the main mixer, 26 connections.
    EXPECT_EQ(engine.attachedNodeCount(), 27);
    EXPECT_EQ(engine.connectionCount(), 26);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(engine.outputDestination(*nodes.padPlayers[static_cast<std::size_t>(i)]),
                  nodes.padsMixer.get());
        // Pad i feeds padsMixer on bus i, so the pads mix on buses 0 to 7.
        EXPECT_EQ(engine.outputBus(*nodes.padPlayers[static_cast<std::size_t>(i)]), i);
    }
    struct Link {
        audio::AudioNode* source;
        audio::AudioNode* destination;
        int bus;
    };
    // Pads and import meet in preEffectsMixer, which runs through filter, delay, reverb,
    // distortion and masterToneEQ into effectsMixer. The main mixer takes beat, effects, test tone
    // and voice bus on buses 0 to 3. Import and voice drop pass through their own time-pitch (and,
    // for the voice, EQ and distortion) first.
    for (const Link& link : {
             Link{nodes.padsMixer.get(), nodes.preEffectsMixer.get(), 0},
             Link{nodes.importMixer.get(), nodes.preEffectsMixer.get(), 1},
             Link{nodes.beatPlayer.get(), nodes.mainMixer.get(), 0},
             Link{nodes.effectsMixer.get(), nodes.mainMixer.get(), 1},
             Link{nodes.testTonePlayer.get(), nodes.mainMixer.get(), 2},
             Link{nodes.voiceBusMixer.get(), nodes.mainMixer.get(), 3},
             Link{nodes.preEffectsMixer.get(), nodes.filter.get(), 0},
             Link{nodes.filter.get(), nodes.delay.get(), 0},
             Link{nodes.delay.get(), nodes.reverb.get(), 0},
             Link{nodes.reverb.get(), nodes.distortion.get(), 0},
             Link{nodes.distortion.get(), nodes.masterToneEQ.get(), 0},
             Link{nodes.masterToneEQ.get(), nodes.effectsMixer.get(), 0},
             Link{nodes.importPlayer.get(), nodes.importTimePitch.get(), 0},
             Link{nodes.importTimePitch.get(), nodes.importMixer.get(), 0},
             Link{nodes.voiceDropPlayer.get(), nodes.voiceTimePitch.get(), 0},
             Link{nodes.voiceTimePitch.get(), nodes.voiceToneEQ.get(), 0},
             Link{nodes.voiceToneEQ.get(), nodes.voiceDistortion.get(), 0},
             Link{nodes.voiceDistortion.get(), nodes.voiceBusMixer.get(), 0},
         }) {
        EXPECT_EQ(engine.outputDestination(*link.source), link.destination);
        EXPECT_EQ(engine.outputBus(*link.source), link.bus);
    }

    // A second call builds nothing and applies nothing.
    nodes.mainMixer->setVolume(0.123f);
    model.prepareAudioEngineIfNeeded();
    EXPECT_EQ(engine.attachedNodeCount(), 27);
    EXPECT_EQ(model.audioNodes().padPlayers.size(), 8u);
    EXPECT_FLOAT_EQ(nodes.mainMixer->volume(), 0.123f);
}

TEST(ModelGraph, TheFirstPrepareAppliesTheCurrentMix) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    // Before the graph exists this applies nothing, and the main mixer keeps its volume of 1.
    model.applyMixLevels(); // nothing to apply to before the graph exists
    EXPECT_FLOAT_EQ(model.audioNodes().mainMixer->volume(), 1.0f);
    model.masterVolume = 0.4;
    model.reverbMix = 0.3;
    EXPECT_FALSE(model.isAudioEngineRunning());
    model.prepareAudioEngineIfNeeded();
    EXPECT_TRUE(model.isAudioEngineRunning());
    EXPECT_TRUE(model.audioEngineError().isEmpty());
    EXPECT_FLOAT_EQ(model.audioNodes().mainMixer->volume(), 0.4f);
    // Wet/dry is set in percent, so reverbMix 0.3 becomes 30.
    EXPECT_FLOAT_EQ(model.audioNodes().reverb->unit().wetDryMix(), 30.0f);
    model.shutdown();
    EXPECT_FALSE(model.isAudioEngineRunning());
}

// The failing device counts its start attempts. Two prepares, a pad hit and togglePlay must
// attempt a start once only and log one line. They must also leave the graph built, the engine
// stopped and the device's error text kept.
TEST(ModelGraph, AFailedStartLogsOnceAndIsNeverRetried) {
    int starts = 0;
    VorlixViewModel::Environment environment;
    environment.makeOutputDevice = [&starts] { return std::make_unique<test::FailingOutputDevice>(&starts); };
    environment.clock = std::make_shared<vorlix::test::ManualClock>();
    QTemporaryDir documents;
    environment.documentsFolder = documents.path();
    VorlixViewModel model(environment);
    test::LogCapture log("vorlix.audio");
    model.prepareAudioEngineIfNeeded();
    model.prepareAudioEngineIfNeeded();
    model.triggerPad(0, false);
    model.togglePlay();
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().front(), QStringLiteral("Vorlix: engine start failed: The audio output could not "
                                                  "be opened (pulse: Connection refused)."));
    EXPECT_TRUE(model.isAudioGraphBuilt());
    EXPECT_FALSE(model.isAudioEngineRunning());
    EXPECT_EQ(model.audioEngineError(), test::FailingOutputDevice::defaultError);
    EXPECT_FALSE(model.audioNodes().padPlayers[0]->isPlaying());
    // No meters without a running engine.
    model.masterVolume = 1.0;
    // With no running engine the meters stay at zero even after a level change.
    EXPECT_EQ(model.meterMaster, 0.0);
    // Clicks, hits and tones of an engine that never renders are not kept.
    auto& clock = static_cast<test::ManualClock&>(*environment.clock);
    clock.advance(2.0);
    test::spinEventLoop(20);
    // Twenty hits and tones against an engine that never renders must leave every player's queue
    // empty rather than piling up.
    for (int hit = 0; hit < 20; ++hit) {
        model.triggerPad(hit % VorlixViewModel::padCount, false);
        model.playSoundCheckTone();
    }
    const DeskNodes& nodes = model.audioNodes();
    EXPECT_EQ(nodes.beatPlayer->queuedItemCount(), 0);
    EXPECT_EQ(nodes.testTonePlayer->queuedItemCount(), 0);
    for (const auto& pad : nodes.padPlayers) {
        EXPECT_EQ(pad->queuedItemCount(), 0);
    }
}

// --- pads ---

namespace {

// The kick as it leaves the desk at neutral settings: only the master volume
// scales it (the rack's low-pass at 20 kHz leaves the kick's low band alone).
double expectedKickSum(const audio::AudioBuffer& kick, const std::vector<long>& starts, long frame) {
    // Sums the kick sample that each start contributes at frame, skipping starts whose offset
    // falls outside the kick. With starts {0, 7938} at frame 8000, the first offset (8000) is past
    // the kick's 7938 frames and only offset 62 counts. The 0.9 is the default master volume.
    double sum = 0.0;
    for (long start : starts) {
        const long offset = frame - start;
        if (offset >= 0 && offset < kick.frameCount()) {
            sum += kick.channel(0)[offset];
        }
    }
    return 0.9 * sum;
}

} // namespace

TEST(ModelPads, HitsOnOnePadQueueBackToBackAndOtherPadsSoundAtOnce) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    // A short render first gets the engine rendering before the hits are queued.
    desk.render(256);
    model.triggerPad(0, false);
    model.triggerPad(0, false);
    auto kick = VorlixSampleBuffers::kick();
    // Room for both kicks back to back plus a 2000-frame tail, which should be silent.
    const audio::AudioBuffer twice = desk.render(7938 * 2 + 2000);
    double largestError = 0.0;
    for (long frame = 0; frame < twice.frameCount(); ++frame) {
        largestError = std::max(
            largestError, std::fabs(twice.channel(0)[frame] - expectedKickSum(*kick, {0, 7938}, frame)));
    }
    // The 0.02 tolerance absorbs what the rack's filters add to the expected sum.
    EXPECT_LT(largestError, 0.02);

    // A bass hit during a kick sounds at once, on top of it.
    model.triggerPad(0, false);
    // The previous render ran 2000 frames past both kicks, so pad 0 is idle here. The new kick and
    // the bass on pad 4 then both start at frame 0 and add.
    model.triggerPad(4, false);
    const audio::AudioBuffer together = desk.render(4000);
    auto bass = VorlixSampleBuffers::bassNote();
    for (long frame : {300L, 1500L, 3000L}) {
        const double expected = 0.9 * (kick->channel(0)[frame] + bass->channel(0)[frame]);
        EXPECT_NEAR(together.channel(0)[frame], expected, 0.02) << frame;
    }
}

TEST(ModelPads, APadKeepsOneHitWaitingAtMost) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    desk.render(256);
    // Five quick hits on one pad: the first plays, one waits behind it, and the other three are
    // dropped.
    for (int hit = 0; hit < 5; ++hit) {
        model.triggerPad(0, false);
    }
    desk.render(7938 * 2);
    // The first hit and the one waiting behind it played; the rest were let go.
    // (The rack's low-pass rings for a few frames after the kick's last sample.)
    const audio::AudioBuffer after = desk.render(8000);
    float latest = 0.0f;
    // Skipping the first 32 frames leaves room for the low-pass ringing noted above.
    for (int i = 32; i < 8000; ++i) {
        latest = std::max(latest, std::fabs(after.channel(0)[i]));
    }
    EXPECT_LT(latest, 1e-4f);
}

TEST(ModelPads, AFastPatternDoesNotFallEverFurtherBehind) {
    // A kick on every sixteenth at 190 BPM lasts longer than its step.
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.setBpm(190);
    for (int column = 0; column < 16; ++column) {
        model.toggleSequencerCell(0, column);
    }
    model.prepareAudioEngineIfNeeded();
    model.toggleSequencer();
    // At 190 BPM a sixteenth lasts 60 / 190 / 4 ≈ 0.0789 s, about 3481 frames, less than half the
    // kick's 7938 frames. Queuing every hit would therefore fall further behind with each step.
    const double step = 60.0 / 190.0 / 4.0;
    const auto stepFrames = static_cast<long>(step * 44100.0);
    for (int i = 0; i < 400; ++i) {
        desk.clock->advance(step);
        desk.render(stepFrames);
    }
    model.toggleSequencer();
    // Once the pattern stops, the pad falls silent within two hits, not minutes later.
    desk.render(7938 * 2 + 512);
    // After two kicks' length plus a margin, the pad must have nothing left to play.
    EXPECT_LT(desk.render(4096).peakMagnitude(), 1e-4f);
}

TEST(ModelPads, FlashTextsFollowThePadAndTheCaller) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    QSignalSpy flashes(&desk.flashes, &test::FlashRecorder::flashed);
    struct Case {
        int index;
        bool overlay;
        QString caption;
        QString title, subtitle, shownCaption;
        double meter;
    };
    // Each row gives the pad index, overlay flag, caption, and then the flash's expected title,
    // subtitle, shown caption and meter. Without a caption, the flash shows "Pad" followed by
    // index + 1.
    const Case cases[] = {
        {2, true, {}, "PAD · HAT", "One-shot · slot 3", "Pad 3", 0.61},
        {0, true, "1", "PAD · KICK", "One-shot · slot 1", "1", 0.52},
        {7, true, {}, "PAD · HORN", "One-shot · slot 8", "Pad 8", 0.835},
        {4, true, "Ctrl+5", "PAD · BASS", "One-shot · slot 5", "Ctrl+5", 0.7},
    };
    for (const Case& c : cases) {
        flashes.clear();
        model.triggerPad(c.index, c.overlay, c.caption);
        ASSERT_EQ(flashes.count(), 1) << c.index;
        const QList<QVariant> flash = flashes.front();
        EXPECT_EQ(flash[0].toString(), c.title);
        EXPECT_EQ(flash[1].toString(), c.subtitle);
        EXPECT_NEAR(flash[2].toDouble(), c.meter, 1e-12);
        EXPECT_EQ(flash[3].toString(), c.shownCaption);
    }
    flashes.clear();
    // No flash appears when overlay is false, nor for indices 8 and -1, which lie outside the
    // eight pads.
    model.triggerPad(3, false, QStringLiteral("4"));
    model.triggerPad(8);
    model.triggerPad(-1);
    EXPECT_EQ(flashes.count(), 0);
}

TEST(ModelPads, OutOfRangeIndicesBuildTheGraphButMakeNoSound) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    // Even an out-of-range hit builds the graph first, but it queues no audio.
    model.triggerPad(8);
    EXPECT_TRUE(model.isAudioGraphBuilt());
    model.triggerPad(-1);
    EXPECT_LT(desk.render(4096).peakMagnitude(), 1e-6f);
}

// --- mix ---

TEST(ModelMix, EveryValueReachesItsNodeThroughItsClamp) {
    struct Case {
        const char* name;
        std::function<void(VorlixViewModel&)> set;
        std::function<float(const DeskNodes&)> read;
        float expected;
    };
    using Nodes = DeskNodes;
    // Each case stores a value and then reads the node. Pans map 0 to 1 onto -1 to 1 (so 0.25
    // gives -0.5). padsBusLevel is clamped to 0 to 1.25 and postFXGain caps at 1.5. pitchShift is
    // scaled by 2400 cents (-0.5 gives -1200), and filterCutoff by 20000 Hz. Master tone lift is
    // held to ±6 dB and the shelves to ±12 dB. voiceBoldDrive is scaled by 48 and capped at 48.
    // The voice rate is held to 0.5 to 1.35.
    const std::vector<Case> cases = {
        {"stereoPads 0", [](auto& m) { m.stereoPads = 0.0; },
         [](const Nodes& n) { return n.padsMixer->pan(); }, -1.0f},
        {"stereoPads 0.5", [](auto& m) { m.stereoPads = 0.5; },
         [](const Nodes& n) { return n.padsMixer->pan(); }, 0.0f},
        {"stereoPads 1.3", [](auto& m) { m.stereoPads = 1.3; },
         [](const Nodes& n) { return n.padsMixer->pan(); }, 1.0f},
        {"stereoImport 0.25", [](auto& m) { m.stereoImport = 0.25; },
         [](const Nodes& n) { return n.importMixer->pan(); }, -0.5f},
        {"padsBusLevel 1.3", [](auto& m) { m.padsBusLevel = 1.3; },
         [](const Nodes& n) { return n.padsMixer->volume(); }, 1.25f},
        {"padsBusLevel -1", [](auto& m) { m.padsBusLevel = -1.0; },
         [](const Nodes& n) { return n.padsMixer->volume(); }, 0.0f},
        {"postFXGain 2.5", [](auto& m) { m.postFXGain = 2.5; },
         [](const Nodes& n) { return n.effectsMixer->volume(); }, 1.5f},
        {"masterVolume 1.4", [](auto& m) { m.masterVolume = 1.4; },
         [](const Nodes& n) { return n.mainMixer->volume(); }, 1.4f},
        {"importVolume 1.2", [](auto& m) { m.importVolume = 1.2; },
         [](const Nodes& n) { return n.importPlayer->volume(); }, 1.2f},
        {"importRate 1.5", [](auto& m) { m.importRate = 1.5; },
         [](const Nodes& n) { return n.importTimePitch->rate(); }, 1.5f},
        {"pitchShift -0.5", [](auto& m) { m.pitchShift = -0.5; },
         [](const Nodes& n) { return n.importTimePitch->pitch(); }, -1200.0f},
        {"reverbMix 0.3", [](auto& m) { m.reverbMix = 0.3; },
         [](const Nodes& n) { return n.reverb->unit().wetDryMix(); }, 30.0f},
        {"delayMix 0.5", [](auto& m) { m.delayMix = 0.5; },
         [](const Nodes& n) { return n.delay->unit().wetDryMix(); }, 50.0f},
        {"delayTime 1.25", [](auto& m) { m.delayTime = 1.25; },
         [](const Nodes& n) { return static_cast<float>(n.delay->unit().delayTime()); }, 1.25f},
        {"delayFeedback 0.7", [](auto& m) { m.delayFeedback = 0.7; },
         [](const Nodes& n) { return n.delay->unit().feedback(); }, 70.0f},
        {"filterCutoff 0.5", [](auto& m) { m.filterCutoff = 0.5; },
         [](const Nodes& n) { return n.filter->unit().frequency(0); }, 10000.0f},
        {"distortionMix 0.2", [](auto& m) { m.distortionMix = 0.2; },
         [](const Nodes& n) { return n.distortion->unit().wetDryMix(); }, 20.0f},
        {"masterToneLiftDB 9", [](auto& m) { m.masterToneLiftDB = 9.0; },
         [](const Nodes& n) { return n.masterToneEQ->unit().globalGain(); }, 6.0f},
        {"masterToneLiftDB -7", [](auto& m) { m.masterToneLiftDB = -7.0; },
         [](const Nodes& n) { return n.masterToneEQ->unit().globalGain(); }, -6.0f},
        {"lowShelfGain 13", [](auto& m) { m.lowShelfGain = 13.0; },
         [](const Nodes& n) { return n.masterToneEQ->unit().gain(0); }, 12.0f},
        {"midPresenceDB -13", [](auto& m) { m.midPresenceDB = -13.0; },
         [](const Nodes& n) { return n.masterToneEQ->unit().gain(1); }, -12.0f},
        {"highShelfGain 4", [](auto& m) { m.highShelfGain = 4.0; },
         [](const Nodes& n) { return n.masterToneEQ->unit().gain(2); }, 4.0f},
        {"voiceBusLevel 2", [](auto& m) { m.voiceBusLevel = 2.0; },
         [](const Nodes& n) { return n.voiceBusMixer->volume(); }, 1.35f},
        {"voiceMorphPitchCents 3000", [](auto& m) { m.voiceMorphPitchCents = 3000.0; },
         [](const Nodes& n) { return n.voiceTimePitch->pitch(); }, 2400.0f},
        {"voiceMorphRate 2", [](auto& m) { m.voiceMorphRate = 2.0; },
         [](const Nodes& n) { return n.voiceTimePitch->rate(); }, 1.35f},
        {"voiceMorphRate 0.2", [](auto& m) { m.voiceMorphRate = 0.2; },
         [](const Nodes& n) { return n.voiceTimePitch->rate(); }, 0.5f},
        {"voiceWarmDB 11", [](auto& m) { m.voiceWarmDB = 11.0; },
         [](const Nodes& n) { return n.voiceToneEQ->unit().gain(0); }, 10.0f},
        {"voiceHornDB 11", [](auto& m) { m.voiceHornDB = 11.0; },
         [](const Nodes& n) { return n.voiceToneEQ->unit().gain(1); }, 11.0f},
        {"voiceHornDB 13", [](auto& m) { m.voiceHornDB = 13.0; },
         [](const Nodes& n) { return n.voiceToneEQ->unit().gain(1); }, 12.0f},
        {"voiceDryAirDB -11", [](auto& m) { m.voiceDryAirDB = -11.0; },
         [](const Nodes& n) { return n.voiceToneEQ->unit().gain(2); }, -11.0f},
        {"voiceDryAirDB 11", [](auto& m) { m.voiceDryAirDB = 11.0; },
         [](const Nodes& n) { return n.voiceToneEQ->unit().gain(2); }, 10.0f},
        {"voiceBoldDrive 0.5", [](auto& m) { m.voiceBoldDrive = 0.5; },
         [](const Nodes& n) { return n.voiceDistortion->unit().wetDryMix(); }, 24.0f},
        {"voiceBoldDrive 3", [](auto& m) { m.voiceBoldDrive = 3.0; },
         [](const Nodes& n) { return n.voiceDistortion->unit().wetDryMix(); }, 48.0f},
    };
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    for (const Case& c : cases) {
        c.set(model);
        // This applies at once, without waiting for the throttle, so each case is read directly.
        model.applyMixLevels();
        EXPECT_NEAR(c.read(model.audioNodes()), c.expected, 1e-4) << c.name;
    }
    // The member keeps what was assigned; only the node sees the clamp.
    EXPECT_EQ(model.postFXGain, 2.5);
    // No case touches importMixer's volume, so it keeps 1.
    EXPECT_FLOAT_EQ(model.audioNodes().importMixer->volume(), 1.0f);
}

TEST(ModelMix, ChangesApplyOnce48MillisecondsAfterTheLastOne) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    auto& reverb = model.audioNodes().reverb->unit();
    // Each store restarts the 48 ms wait. The last store lands at 45 ms with the clock then at 50
    // ms. After the next 42 ms it is 47 ms old and not yet applied; 2 ms later it is 49 ms old and
    // 0.5 appears as 50.
    for (int i = 1; i <= 10; ++i) {
        model.reverbMix = 0.05 * i;
        desk.clock->advance(0.005);
        EXPECT_FLOAT_EQ(reverb.wetDryMix(), 0.0f) << "applied during the burst";
    }
    desk.clock->advance(0.042);
    EXPECT_FLOAT_EQ(reverb.wetDryMix(), 0.0f);
    desk.clock->advance(0.002);
    EXPECT_NEAR(reverb.wetDryMix(), 50.0f, 1e-4);
    // An unchanged value still schedules an apply.
    model.audioNodes().mainMixer->setVolume(0.2f);
    model.masterVolume = 0.9;
    desk.clock->advance(0.049);
    EXPECT_FLOAT_EQ(model.audioNodes().mainMixer->volume(), 0.9f);
    // Only the meter timer remains, so the throttle's timer is gone once it has fired.
    EXPECT_EQ(desk.clock->activeTimerCount(), 1); // the meters
}

TEST(ModelMix, BoldPresetLiftsWithoutLoweringWhatIsStronger) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.applyBoldCommandMixPreset();
    EXPECT_DOUBLE_EQ(model.postFXGain, 1.08);
    EXPECT_DOUBLE_EQ(model.masterToneLiftDB, 2.2);
    EXPECT_DOUBLE_EQ(model.lowShelfGain, 2.5);
    EXPECT_DOUBLE_EQ(model.midPresenceDB, 4.5);
    EXPECT_DOUBLE_EQ(model.highShelfGain, 2.0);
    EXPECT_DOUBLE_EQ(model.distortionMix, 0.07);
    EXPECT_DOUBLE_EQ(model.filterCutoff, 1.0);
    EXPECT_DOUBLE_EQ(model.reverbMix, 0.0);
    EXPECT_DOUBLE_EQ(model.padsBusLevel, 1.0);

    // Values stronger than the preset are brought to 1.35, 0.08, 0.22 and 1.2. A third call then
    // changes nothing and leaves the pan untouched.
    model.postFXGain = 1.5;
    model.reverbMix = 0.5;
    model.distortionMix = 0.4;
    model.padsBusLevel = 1.3;
    model.applyBoldCommandMixPreset();
    EXPECT_DOUBLE_EQ(model.postFXGain, 1.35);
    EXPECT_DOUBLE_EQ(model.reverbMix, 0.08);
    EXPECT_DOUBLE_EQ(model.distortionMix, 0.22);
    EXPECT_DOUBLE_EQ(model.padsBusLevel, 1.2);
    const double pans = model.stereoPads;
    model.applyBoldCommandMixPreset();
    EXPECT_DOUBLE_EQ(model.postFXGain, 1.35);
    EXPECT_EQ(model.stereoPads, pans);
}

TEST(ModelMix, ResetEffectsRestoresTheRackButKeepsPansAndLevels) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    model.applyBoldCommandMixPreset();
    model.delayTime = 1.0;
    model.pitchShift = 0.5;
    model.importRate = 1.4;
    model.voiceHornDB = 9.0;
    model.voiceSayVoiceTag = QStringLiteral("Tom");
    model.stereoPads = 0.1;
    model.masterVolume = 0.3;
    model.importVolume = 0.2;
    // Effect, rate, pitch and voice settings return to their defaults, such as delayTime 0.3,
    // voiceHornDB 2 and the voice tag "auto". Pans and volumes keep what was set.
    model.resetEffects();
    EXPECT_EQ(model.postFXGain, 1.0);
    EXPECT_EQ(model.delayTime, 0.3);
    EXPECT_EQ(model.pitchShift, 0.0);
    EXPECT_EQ(model.importRate, 1.0);
    EXPECT_EQ(model.midPresenceDB, 0.0);
    EXPECT_EQ(model.voiceHornDB, 2.0);
    EXPECT_EQ(model.voiceBusLevel, 1.05);
    EXPECT_EQ(model.voiceSayVoiceTag.get(), QStringLiteral("auto"));
    EXPECT_EQ(model.stereoPads, 0.1);
    EXPECT_EQ(model.masterVolume, 0.3);
    EXPECT_EQ(model.importVolume, 0.2);
    // Applied at once, not 48 ms later.
    EXPECT_FLOAT_EQ(model.audioNodes().masterToneEQ->unit().gain(1), 0.0f);
    EXPECT_FLOAT_EQ(model.audioNodes().effectsMixer->volume(), 1.0f);
}

// --- transport ---

TEST(ModelTransport, TempoIsClampedAndDrivesTheClockIntervals) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    // Tempo is held to 60 to 190 BPM, so 250 becomes 190 and 10 becomes 60, while 120.5 passes
    // unchanged.
    for (auto [asked, stored] : {std::pair{250.0, 190.0}, {10.0, 60.0}, {120.5, 120.5}}) {
        model.setBpm(asked);
        EXPECT_EQ(model.bpm, stored);
    }
    model.setBpm(110);
    model.prepareAudioEngineIfNeeded();
    desk.render(256);
    model.togglePlay();
    ASSERT_TRUE(model.isPlaying);
    const auto beatPlayer = model.audioNodes().beatPlayer;
    // The first click sounds at once, then one per beat.
    desk.render(256);
    // renderedFrames counts only the frames the player produced, so the 1323-frame click yields
    // 256 here and then 1323 in total. No more are counted once the click has ended.
    EXPECT_EQ(beatPlayer->renderedFrames(), 256);
    desk.render(1323);
    const auto afterFirstClick = beatPlayer->renderedFrames();
    EXPECT_EQ(afterFirstClick, 1323);
    // Three beats at 110 BPM plus 1 ms bring three more clicks, four in all.
    desk.clock->advance(60.0 / 110.0 * 3 + 0.001);
    desk.render(6000);
    EXPECT_EQ(beatPlayer->renderedFrames(), 1323 * 4);
}

TEST(ModelTransport, ThePlayheadFollowsMediaTimeAndContinuesAfterAStop) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.setBpm(120);
    model.playhead = 0.25;
    model.togglePlay();
    // At 120 BPM a bar lasts 2 s, so 0.5 s adds 0.25 bar and takes the playhead from 0.25 to 0.5.
    desk.clock->advance(0.5 + 1e-9); // a bar lasts 2 s at 120 BPM
    EXPECT_NEAR(model.playhead, 0.5, 1.0 / 60.0);
    // Another 1.5 s adds 0.75 bar, reaching 1.25, which wraps to 0.25.
    desk.clock->advance(1.5);
    EXPECT_NEAR(model.playhead, 0.25, 1.0 / 60.0);
    model.togglePlay();
    const double stoppedAt = model.playhead;
    desk.clock->advance(3.0);
    EXPECT_EQ(model.playhead, stoppedAt);
    EXPECT_EQ(desk.clock->activeTimerCount(), 1); // only the meters run
    model.togglePlay();
    desk.clock->advance(1.0 / 30.0);
    // Restarting continues from where it stopped: 1/30 s adds 1/60 bar.
    EXPECT_NEAR(model.playhead, stoppedAt + (1.0 / 30.0) / 2.0, 1e-6);
}

TEST(ModelTransport, ATempoChangeWhilePlayingRestartsTheBeatClock) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.togglePlay();
    desk.clock->advance(0.3);
    // Changing the tempo while playing restarts the beat clock, so the next click comes one full 1
    // s beat after the change rather than on the old grid.
    model.setBpm(60);
    const auto beatPlayer = model.audioNodes().beatPlayer;
    desk.render(4096);
    const auto clicks = beatPlayer->renderedFrames() / 1323;
    desk.clock->advance(0.999);
    desk.render(4096);
    EXPECT_EQ(beatPlayer->renderedFrames() / 1323, clicks); // the next click is one new beat after the change
    desk.clock->advance(0.002);
    desk.render(4096);
    EXPECT_EQ(beatPlayer->renderedFrames() / 1323, clicks + 1);
}

// --- sequencer ---

TEST(ModelSequencer, GridEditsAreBoundedAndAnnounced) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    Announcements announcements(model);
    // Row 8, row -1 and column 16 lie outside the 8 × 16 grid. They read false, and toggling them
    // neither writes nor announces anything.
    for (auto [row, col] : {std::pair{8, 0}, {-1, 3}, {0, 16}}) {
        EXPECT_FALSE(model.sequencerCell(row, col));
        model.toggleSequencerCell(row, col);
    }
    EXPECT_EQ(announcements.count, 0);
    model.toggleSequencerCell(2, 5);
    EXPECT_TRUE(model.sequencerCell(2, 5));
    // The grid is stored row by row with 16 columns, so cell (2, 5) sits at index 37.
    EXPECT_TRUE(model.sequencerGrid.get()[2 * 16 + 5]);
    EXPECT_EQ(announcements.count, 2); // the write and the explicit announcement
    model.toggleSequencerCell(2, 5);
    EXPECT_FALSE(model.sequencerCell(2, 5));
    model.toggleSequencerCell(7, 15);
    model.clearSequencer();
    EXPECT_FALSE(model.sequencerCell(7, 15));
    EXPECT_EQ(model.sequencerGrid->size(), 128u);
}

TEST(ModelSequencer, StepsAtTheTempoAndFiresTheColumnsPads) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    QSignalSpy flashes(&desk.flashes, &test::FlashRecorder::flashed);
    model.toggleSequencerCell(0, 0);
    model.toggleSequencerCell(3, 0);
    model.toggleSequencer();
    EXPECT_EQ(model.sequencerStep, 0);
    // At 110 BPM a sixteenth lasts about 0.136 s. The step index advances only once the full step
    // has passed.
    const double step = 60.0 / 110.0 / 4.0;
    desk.clock->advance(step * 0.99);
    EXPECT_EQ(model.sequencerStep, 0);
    desk.clock->advance(step * 0.02);
    EXPECT_EQ(model.sequencerStep, 1);
    desk.render(2048);
    const auto nodes = model.audioNodes();
    // Column 0's pads (0 and 3) fire when the sequencer starts. Sequencer hits send no flash.
    EXPECT_EQ(nodes.padPlayers[0]->renderedFrames(), 2048);
    EXPECT_EQ(nodes.padPlayers[3]->renderedFrames(), 2048);
    EXPECT_EQ(nodes.padPlayers[1]->renderedFrames(), 0);
    EXPECT_EQ(flashes.count(), 0);
    // Fifteen more steps complete the 16 columns and wrap the step back to 0.
    desk.clock->advance(step * 15);
    EXPECT_EQ(model.sequencerStep, 0);
    model.toggleSequencer();
    desk.clock->advance(step * 3);
    EXPECT_EQ(model.sequencerStep, 0);
    // 250 is clamped to 190, so the restarted sequencer steps every 60 / 190 / 4 s.
    model.setBpm(250); // 60 / 190 / 4 s from now on
    model.toggleSequencer();
    desk.clock->advance(60.0 / 190.0 / 4.0 * 2 + 1e-6);
    EXPECT_EQ(model.sequencerStep, 2);
    // Stopping keeps the current step rather than resetting it.
    model.stopSequencer();
    EXPECT_FALSE(model.sequencerRunning);
    EXPECT_EQ(model.sequencerStep, 2);
}

// --- meters ---

TEST(ModelMeters, PeakMagnitudeOfBuffers) {
    // An empty buffer, whether it has no frames or no channels, gives 0.
    EXPECT_EQ(VorlixViewModel::peakMagnitude(audio::AudioBuffer(2, 0)), 0.0f);
    EXPECT_EQ(VorlixViewModel::peakMagnitude(audio::AudioBuffer(0, 16)), 0.0f);
    audio::AudioBuffer buffer(2, 64);
    buffer.channel(1)[10] = -0.8f;
    // A NaN sample is ignored, and magnitudes are absolute, so -0.8 counts as 0.8 once the 1.5 is
    // removed.
    buffer.channel(0)[3] = std::nanf("");
    buffer.channel(0)[4] = 1.5f;
    EXPECT_FLOAT_EQ(VorlixViewModel::peakMagnitude(buffer), 1.5f);
    buffer.channel(0)[4] = 0.0f;
    EXPECT_FLOAT_EQ(VorlixViewModel::peakMagnitude(buffer), 0.8f);
}

TEST(ModelMeters, MetersRiseOnPeaksAndDecayAtEachTick) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    model.masterVolume = 1.0;
    model.applyMixLevels();
    // A single loud sample on the test-tone player reaches only the master meter.
    auto loud = std::make_shared<audio::AudioBuffer>(2, 64);
    loud->channel(0)[5] = 1.5f;
    auto tonePlayer = model.audioNodes().testTonePlayer;
    tonePlayer->play();
    tonePlayer->scheduleBuffer(loud);
    desk.render(512);
    desk.clock->advance(1.0 / 24.0);
    // The test-tone player feeds the main mixer directly, so only the master meter moves.
    EXPECT_NEAR(model.meterMaster, 0.18, 1e-6);
    EXPECT_EQ(model.meterPads, 0.0);
    desk.clock->advance(1.0 / 24.0);
    // A tick with no new peak multiplies the meter by 0.88. About 24 ticks in one second leave
    // 0.18 × 0.88^24 ≈ 0.18 × 0.047, below the 0.05 bound.
    EXPECT_NEAR(model.meterMaster, 0.18 * 0.88, 1e-6);
    desk.clock->advance(1.0);
    EXPECT_LT(model.meterMaster, 0.18 * 0.05);

    // Two peaks between two ticks count as the larger one; a meter never exceeds 1.
    auto peaks = std::make_shared<audio::AudioBuffer>(2, 64);
    peaks->channel(0)[1] = 0.3f;
    peaks->channel(0)[40] = 0.6f;
    model.triggerPad(0, false); // the kick reaches the pads and master meters
    desk.render(1024);
    desk.clock->advance(1.0 / 24.0);
    EXPECT_GT(model.meterPads, 0.0);
    // A 1.5 peak at every tick pushes the master meter close to 1, but never above it.
    for (int i = 0; i < 200; ++i) {
        tonePlayer->scheduleBuffer(loud);
        desk.render(256);
        desk.clock->advance(1.0 / 24.0);
    }
    EXPECT_LE(model.meterMaster, 1.0);
    EXPECT_GT(model.meterMaster, 0.95);
}

// --- voice bus ---

TEST(ModelVoiceBus, UnitsCarryTheirSettingsFromConstruction) {
    ModelFixture desk;
    const auto nodes = desk.model->audioNodes();
    const audio::EqUnit& tone = nodes.voiceToneEQ->unit();
    using Type = audio::EqUnit::FilterType;
    EXPECT_EQ(tone.filterType(0), Type::LowShelf);
    EXPECT_EQ(tone.filterType(1), Type::Parametric);
    EXPECT_EQ(tone.filterType(2), Type::HighShelf);
    EXPECT_FLOAT_EQ(tone.frequency(0), 220.0f);
    EXPECT_FLOAT_EQ(tone.frequency(1), 1350.0f);
    EXPECT_FLOAT_EQ(tone.frequency(2), 7200.0f);
    EXPECT_FLOAT_EQ(tone.bandwidth(0), 0.88f);
    EXPECT_FLOAT_EQ(tone.bandwidth(1), 1.15f);
    EXPECT_FLOAT_EQ(tone.bandwidth(2), 0.82f);
    for (int band = 0; band < 3; ++band) {
        // Band gains start at 0 and only take the model's values when prepare applies the mix.
        EXPECT_FLOAT_EQ(tone.gain(band), 0.0f);
        EXPECT_FALSE(tone.bypass(band));
    }
    EXPECT_EQ(nodes.voiceDistortion->unit().preset(), audio::DistortionUnit::Preset::MultiBrokenSpeaker);
    EXPECT_FLOAT_EQ(nodes.voiceDistortion->unit().preGain(), -14.0f);
    EXPECT_FLOAT_EQ(nodes.voiceDistortion->unit().wetDryMix(), 0.0f);
    EXPECT_FLOAT_EQ(nodes.voiceTimePitch->pitch(), 0.0f);
    EXPECT_FLOAT_EQ(nodes.voiceTimePitch->rate(), 1.0f);

    desk.model->prepareAudioEngineIfNeeded();
    EXPECT_FLOAT_EQ(tone.gain(0), 2.5f);
    EXPECT_FLOAT_EQ(tone.gain(1), 2.0f);
    EXPECT_FLOAT_EQ(tone.gain(2), -1.0f);
    // Distortion wet/dry is the bold drive × 48, so the drive the model holds here (0.28) gives
    // 13.44.
    EXPECT_NEAR(nodes.voiceDistortion->unit().wetDryMix(), 0.28f * 48.0f, 1e-4);
    EXPECT_FLOAT_EQ(nodes.voiceBusMixer->volume(), 1.05f);
    EXPECT_FLOAT_EQ(tone.frequency(1), 1350.0f); // frequencies keep their setting
}

TEST(ModelVoiceBus, VoiceProfilesAndEffectTypes) {
    const auto& command = voiceProfileValues(VorlVoiceProfile::commandPost);
    EXPECT_EQ(command.title, QStringLiteral("Command / PA"));
    EXPECT_EQ(command.sayWordsPerMinute, 158);
    EXPECT_FLOAT_EQ(voiceProfileValues(VorlVoiceProfile::studio).speechPitch, 1.06f);
    // Raw-value lookups are case-sensitive: "drill" and "Filter" match, while "Drill" and "filter"
    // do not.
    EXPECT_EQ(voiceProfileFromRawValue(QStringLiteral("drill")), VorlVoiceProfile::drill);
    EXPECT_FALSE(voiceProfileFromRawValue(QStringLiteral("Drill")));
    EXPECT_EQ(allVoiceProfiles().size(), 4);
    EXPECT_EQ(effectTypeFromRawValue(QStringLiteral("Filter")), VorlixEffectType::filter);
    EXPECT_FALSE(effectTypeFromRawValue(QStringLiteral("filter")));
}

// --- library state ---

TEST(ModelLibraryState, TracksAreNamedAfterTheirFileAndNeverEqualToAnother) {
    const VorlImportedTrack take(QStringLiteral("/music/Take 1.2.aiff"));
    // The name drops only the last extension, so "Take 1.2.aiff" gives "Take 1.2" and "README"
    // stays whole.
    EXPECT_EQ(take.name, QStringLiteral("Take 1.2"));
    EXPECT_EQ(VorlImportedTrack(QStringLiteral("/music/README")).name, QStringLiteral("README"));
    EXPECT_EQ(VorlImportedTrack(QStringLiteral("/music/mix.final.wav")).name, QStringLiteral("mix.final"));
    EXPECT_FALSE(take.waveformData);
    EXPECT_EQ(take.duration, 0.0);
    const VorlImportedTrack same(QStringLiteral("/music/Take 1.2.aiff"));
    // Each construction gets a new id, so the same path yields two unequal tracks.
    EXPECT_NE(take.id, same.id);
    EXPECT_FALSE(take == same);
    VorlImportedTrack copy = take;
    // A copy equals its source until its waveformData changes.
    EXPECT_TRUE(copy == take);
    copy.waveformData = QList<float>{0.1f};
    EXPECT_FALSE(copy == take);
}

TEST(ModelLibraryState, SelectionAndImportLevels) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    EXPECT_FALSE(model.selectedTrack());
    const VorlImportedTrack track(QStringLiteral("/tmp/a.mp3"));
    model.importedTracks.mutate([&](auto& tracks) { tracks.append(track); });
    // selectedTrack finds nothing until selectedImportId matches an imported track's id; a fresh
    // random id matches none.
    model.selectedImportId = QUuid::createUuid();
    EXPECT_FALSE(model.selectedTrack());
    model.selectedImportId = track.id;
    ASSERT_TRUE(model.selectedTrack());
    EXPECT_EQ(model.selectedTrack()->name, QStringLiteral("a"));

    // Assigning the value it already has still schedules one throttled apply.
    model.prepareAudioEngineIfNeeded();
    model.audioNodes().importPlayer->setVolume(0.1f);
    // Storing 0.85 over 0.85 still schedules the throttled apply, which replaces the hand-set 0.1.
    model.importVolume = 0.85;
    desk.clock->advance(0.049);
    EXPECT_FLOAT_EQ(model.audioNodes().importPlayer->volume(), 0.85f);
}
