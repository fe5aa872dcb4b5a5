#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"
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

// With no sound server at all the output falls back through RtAudio's other systems and,
// when none takes the stream either, says what each answered; nothing keeps trying, and a
// later start finds the server once there is one.
TEST(OutputDevice, WithNoSoundServerAtAllEverySystemIsTriedAndNamed) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    AudioEngine engine(makeSystemOutputDevice());
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, *engine.mainMixer());
    {
        const vorlix::test::ScopedEnvironmentVariable noServer(
            "PULSE_SERVER", QByteArray("unix:/nonexistent/vorlix-no-sound-server"));
        QString error;
        if (engine.start(&error)) {
            EXPECT_TRUE(engine.device().health().running);
            engine.stop();
            GTEST_SKIP() << "a sound card of this machine took the stream without a sound server";
        }
        EXPECT_TRUE(error.startsWith(QStringLiteral("The audio output could not be opened (pulse: ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("; alsa: "))) << error.toStdString();
        const DeviceHealth health = engine.device().health();
        EXPECT_FALSE(engine.isRunning());
        EXPECT_FALSE(health.running);
        EXPECT_FALSE(health.reconnecting) << "a stream that never opened is not offered again";
        EXPECT_FALSE(player->play());
    }
    QString error;
    ASSERT_TRUE(engine.start(&error)) << error.toStdString();
    EXPECT_TRUE(engine.device().health().running);
    EXPECT_TRUE(player->play());
}
