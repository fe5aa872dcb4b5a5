#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/graph/AudioEngine.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vorlix::audio;

TEST(OutputDevice, AToneReachesTheSoundServerAtItsLevel) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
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
    QThread::msleep(1300);
    engine.stop();

    const AudioBuffer recorded = recorder.stop();
    ASSERT_GT(recorded.frameCount(), 44100);
    // Find the loudest stretch and measure the tone there.
    const long start =
        vorlix::test::firstAbove(recorded.channel(0), static_cast<std::size_t>(recorded.frameCount()), 0.2f);
    ASSERT_GE(start, 0) << "no tone recorded";
    ASSERT_LT(start + 2048 + 8 * 4096, recorded.frameCount());
    // The level in the steadiest of several windows: a dropout of the sound server
    // in one window must not pass for a wrong level.
    double left = 0.0;
    double right = 0.0;
    for (int window = 0; window < 8; ++window) {
        const long offset = start + 2048 + window * 4096;
        left = std::max(left, vorlix::test::toneAmplitude(recorded.channel(0) + offset, 4096, 1000.0));
        right = std::max(right, vorlix::test::toneAmplitude(recorded.channel(1) + offset, 4096, 1000.0));
    }
    EXPECT_NEAR(left, 0.5, 0.02);
    EXPECT_LT(right, 0.01);
}
