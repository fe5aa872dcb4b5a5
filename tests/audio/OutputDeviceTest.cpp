/*
 * Plays a tone through the engine's system output, records what the sound server receives from its
 * monitor, and checks the tone's level on each channel.
 */
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/MixerNode.h"
#include "audio/PlayerNode.h"
#include "audio/RtAudioDevices.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace vorlix::audio;

TEST(OutputDevice, AToneReachesTheSoundServerAtItsLevel) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    vorlix::test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());

    AudioEngine engine(makeSystemOutputDevice());
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, *engine.mainMixer());
    QString error;
    ASSERT_TRUE(engine.start(&error)) << error.toStdString();
    auto tone = std::make_shared<AudioBuffer>(vorlix::test::makeSine(1000.0, 0.5f, 44100));
    player->scheduleBuffer(tone);
    player->setPan(-1.0f); // left only, so the channels are not swapped unnoticed
    ASSERT_TRUE(player->play());
    // The sleep spans the scheduled tone plus time for the output to start, before the engine is
    // stopped.
    QThread::msleep(1300);
    engine.stop();

    const AudioBuffer recorded = recorder.stop();
    ASSERT_GT(recorded.frameCount(), 44100);
    // Find the loudest stretch and measure the tone there.
    const long start = vorlix::test::firstAbove(recorded.channel(0), static_cast<std::size_t>(recorded.frameCount()), 0.2f);
    ASSERT_GE(start, 0) << "no tone recorded";
    // The measured window begins 2048 frames after the first sample above 0.2 and spans 16384
    // frames, so the recording must reach past both.
    ASSERT_LT(start + 2048 + 16384, recorded.frameCount());
    // Skipping 2048 frames leaves the tone's onset out of the measured window.
    const float* left = recorded.channel(0) + start + 2048;
    const float* right = recorded.channel(1) + start + 2048;
    EXPECT_NEAR(vorlix::test::toneAmplitude(left, 16384, 1000.0), 0.5, 0.02);
    // With the pan fully left, any 1000 Hz energy on the right channel would mean the channels
    // were swapped or mixed.
    EXPECT_LT(vorlix::test::toneAmplitude(right, 16384, 1000.0), 0.01);
}
