// The pads, the metronome, the bar clock's tick and the step sequencer, step by
// step: what each pad sounds like, what each clock does at its tick, and what
// starting, stopping and re-timing a clock does to what is heard next.
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixSampleBuffers.h"

#include "audio/nodes/PlayerNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

// Normalised correlation of the first `frames` samples of two signals.
double similarity(const float* a, const float* b, audio::FrameCount frames) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (audio::FrameCount i = 0; i < frames; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace

TEST(PadSounds, EachPadPlaysItsOwnSound) {
    const std::function<VorlixSampleBuffers::Buffer()> sounds[] = {
        &VorlixSampleBuffers::kick, &VorlixSampleBuffers::snare,    &VorlixSampleBuffers::hiHat,
        &VorlixSampleBuffers::clap, &VorlixSampleBuffers::bassNote, &VorlixSampleBuffers::riser,
        &VorlixSampleBuffers::chop, &VorlixSampleBuffers::airhorn};
    for (int pad = 0; pad < 8; ++pad) {
        SCOPED_TRACE(VorlixViewModel::padLabels()[pad].toStdString());
        ModelFixture desk;
        desk.model->prepareAudioEngineIfNeeded();
        desk.render(256);
        desk.model->triggerPad(pad, false);
        const audio::AudioBuffer out = desk.render(2048);
        int closest = -1;
        double best = 0.0;
        for (int sound = 0; sound < 8; ++sound) {
            const double s = similarity(out.channel(0), sounds[sound]()->channel(0), 2048);
            if (s > best) {
                best = s;
                closest = sound;
            }
        }
        EXPECT_EQ(closest, pad);
        EXPECT_GT(best, 0.9);
    }
}

TEST(TransportTick, MovesThePreviewsPositionAThirtiethOfASecondPerTickAndWrapsPastItsEnd) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    test::spinEventLoop(10);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("quarter.wav"));
    ASSERT_TRUE(test::writeWav(path, test::makeSine(100.0, 0.2f, 11025), test::WavSampleFormat::Float32));
    model.selectedImportId = test::addLibraryTrack(model, path);
    model.toggleImportPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }));
    ASSERT_EQ(model.currentTrackDuration, 0.25);
    // Nothing is rendered here, so only the transport moves the position.
    desk.clock->advance(0.2);
    EXPECT_EQ(model.currentTrackPosition, 0.0) << "moved while the transport was stopped";

    model.togglePlay();
    desk.clock->advance(1.0 / 30.0 + 1e-6);
    for (int tick = 1; tick < 7; ++tick) {
        EXPECT_NEAR(model.currentTrackPosition, tick / 30.0, 1e-9) << "tick " << tick;
        desk.clock->advance(1.0 / 30.0);
    }
    EXPECT_NEAR(model.currentTrackPosition, 7.0 / 30.0, 1e-9);
    desk.clock->advance(1.0 / 30.0); // 8/30 is past the end
    EXPECT_EQ(model.currentTrackPosition, 0.0);

    // A tick that lands exactly on the end stays there until the next one.
    double beforeEnd = 0.25 - 1.0 / 30.0;
    for (int nudge = 0; nudge < 8 && beforeEnd + 1.0 / 30.0 != 0.25; ++nudge) {
        beforeEnd = std::nextafter(beforeEnd, beforeEnd + 1.0 / 30.0 < 0.25 ? 1.0 : 0.0);
    }
    ASSERT_EQ(beforeEnd + 1.0 / 30.0, 0.25);
    model.currentTrackPosition = beforeEnd;
    desk.clock->advance(1.0 / 30.0);
    EXPECT_EQ(model.currentTrackPosition, 0.25);
    desk.clock->advance(1.0 / 30.0);
    EXPECT_EQ(model.currentTrackPosition, 0.0);

    // Without a preview the transport leaves the position alone.
    model.stopImport();
    model.currentTrackPosition = 0.1;
    desk.clock->advance(0.2);
    EXPECT_EQ(model.currentTrackPosition, 0.1);
}

TEST(TransportTick, ThePreviewsShownPositionKeepsUpWithItsSoundPassAfterPass) {
    // A quarter-second file: a pass is not a whole number of ticks, so a position that
    // only wrapped at a tick would fall further behind with every pass.
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    test::spinEventLoop(10);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("quarter.wav"));
    ASSERT_TRUE(test::writeWav(path, test::makeSine(100.0, 0.2f, 11025), test::WavSampleFormat::Float32));
    model.selectedImportId = test::addLibraryTrack(model, path);
    model.togglePlay();
    model.toggleImportPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }));
    constexpr int kTickFrames = 1470; // 1/30 s
    double worst = 0.0;
    for (int tick = 1; tick <= 60; ++tick) { // eight passes
        test::playDesk(desk, kTickFrames);
        desk.clock->advance(1.0 / 30.0);
        const double played = std::fmod(tick * kTickFrames / 44100.0, 0.25);
        double apart = std::fabs(model.currentTrackPosition - played);
        apart = std::min(apart, 0.25 - apart); // just before and just after the loop point agree
        worst = std::max(worst, apart);
    }
    EXPECT_LT(worst, 1.0 / 30.0 + 256.0 / 44100.0 + 1e-6);
}

TEST(Metronome, EachClickTakesTheBlendOfItsMoment) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    desk.render(256);
    // The level of a click after its first 10 ms, where a change of level has glided in.
    const auto clickLevel = [&] {
        const audio::AudioBuffer click = desk.render(1323);
        return test::rms(click.channel(0) + 441, 1323 - 441);
    };
    model.togglePlay(); // clicks at once at the blend of 0.65
    const double first = clickLevel();
    ASSERT_GT(first, 0.01);
    model.deckBBlend = 0.2;
    desk.render(4096);
    desk.clock->advance(60.0 / 110.0 + 1e-6);
    const double second = clickLevel();
    EXPECT_NEAR(second / first, 0.2 / 0.65, 0.01);
}

TEST(Sequencer, EveryRowPlaysItsOwnPad) {
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        ModelFixture desk;
        VorlixViewModel& model = *desk.model;
        model.prepareAudioEngineIfNeeded();
        model.toggleSequencerCell(row, 3);
        model.toggleSequencer();
        desk.clock->advance(60.0 / 110.0 / 4.0 * 3 + 1e-6); // columns 0 to 2: empty
        desk.render(1024);
        for (const auto& pad : model.audioNodes().padPlayers) {
            EXPECT_EQ(pad->renderedFrames(), 0);
        }
        desk.clock->advance(60.0 / 110.0 / 4.0); // column 3
        desk.render(1024);
        for (int pad = 0; pad < 8; ++pad) {
            EXPECT_EQ(model.audioNodes().padPlayers[static_cast<std::size_t>(pad)]->renderedFrames() > 0,
                      pad == row)
                << "pad " << pad;
        }
    }
}

TEST(Sequencer, StartingAgainBeginsAtTheFirstColumn) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    const double step = 60.0 / 110.0 / 4.0;
    model.toggleSequencerCell(1, 0); // the snare on the first column only
    model.toggleSequencer();
    desk.clock->advance(step * 5 + 1e-6);
    model.toggleSequencer();
    EXPECT_EQ(model.sequencerStep, 5); // stopping keeps the column
    const auto snare = model.audioNodes().padPlayers[1];
    desk.render(8192);
    const auto snareBefore = snare->renderedFrames();

    model.toggleSequencer();
    EXPECT_EQ(model.sequencerStep, 0);
    desk.clock->advance(step * 0.99);
    desk.render(512);
    EXPECT_EQ(snare->renderedFrames(), snareBefore) << "a step came before one interval had passed";
    desk.clock->advance(step * 0.02);
    desk.render(512);
    EXPECT_GT(snare->renderedFrames(), snareBefore) << "the first step did not play the first column";
    EXPECT_EQ(model.sequencerStep, 1);
}

TEST(Sequencer, ATempoChangeWhileRunningTimesTheNextStepFromTheChange) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.toggleSequencer();
    const double oldStep = 60.0 / 110.0 / 4.0;
    desk.clock->advance(oldStep * 3 + 1e-6);
    ASSERT_EQ(model.sequencerStep, 3);
    desk.clock->advance(oldStep * 0.5);
    model.setBpm(60); // a sixteenth is now 0.25 s, counted from here
    desk.clock->advance(0.24);
    EXPECT_EQ(model.sequencerStep, 3);
    desk.clock->advance(0.02);
    EXPECT_EQ(model.sequencerStep, 4); // the count goes on from where it was
    desk.clock->advance(0.25);
    EXPECT_EQ(model.sequencerStep, 5);
    // The same tempo again still restarts the step from the change.
    desk.clock->advance(0.2);
    model.setBpm(60);
    desk.clock->advance(0.2);
    EXPECT_EQ(model.sequencerStep, 5);
    desk.clock->advance(0.06);
    EXPECT_EQ(model.sequencerStep, 6);
}
