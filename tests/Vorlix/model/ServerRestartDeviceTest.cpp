// The private sound server killed and started again under a playing desk: while it is
// away the engine says so and the graph plays on unheard; once the new server takes
// clients the desk is heard on it again, its tracks and clocks going on. And a desk
// started while no server runs waits for one and is heard once it comes.
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/LogCapture.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixViewModel.h"

#include "audio/engine/AudioEngine.h"
#include "audio/nodes/PlayerNode.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlix;
using State = VorlixViewModel::AudioEngineState;

namespace {

// A few seconds of a steady tone, as an MP3 file.
bool writeToneTrack(const QString& path, double frequency) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("aevalsrc=0.3*sin(2*PI*%1*t)|0.3*sin(2*PI*%1*t):s=44100:d=4").arg(frequency),
                  "-c:a", "libmp3lame", "-b:a", "192k", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

} // namespace

TEST(ServerRestart, TheDeskIsHeardAgainSoonAfterTheKilledSoundServerIsBack) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    QTemporaryDir files;
    const std::vector<double> frequencies = {440.0, 660.0};
    QTemporaryDir documents;
    VorlixViewModel::Environment environment = VorlixViewModel::Environment::system();
    environment.documentsFolder = documents.path();
    VorlixViewModel model(environment);
    test::spinEventLoop(20); // the library's restore
    model.prepareAudioEngineIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return model.audioEngineState() == State::running; }, 10000));
    const audio::AudioEngine& engine = *model.audioNodes().engine;
    QList<QUuid> tracks;
    for (const double frequency : frequencies) {
        const QString path = files.filePath(QStringLiteral("tone-%1.mp3").arg(frequency));
        ASSERT_TRUE(writeToneTrack(path, frequency));
        tracks << test::addLibraryTrack(model, path);
        ASSERT_TRUE(test::startTrack(model, tracks.back()));
    }
    model.togglePlay();
    ASSERT_TRUE(model.isPlaying);
    ASSERT_TRUE(test::waitUntil([&] { return engine.renderedFrames() > 2 * 44100; }, 10000));
    const int nodes = engine.attachedNodeCount();
    QSignalSpy changes(&model, &VorlixViewModel::audioEngineChanged);

    test::AudioServerBackAfterwards serverBack;
    ASSERT_TRUE(test::killAudioServer());
    // Said at the next look at the output's health, without anyone asking.
    ASSERT_TRUE(test::waitUntil([&] { return !changes.isEmpty(); }, 3000)) << "the loss went unannounced";
    EXPECT_EQ(model.audioEngineState(), State::reconnecting);
    EXPECT_FALSE(model.outputHealth().error.isEmpty());
    // Nobody hears it, but the graph's time goes on: the tracks play on.
    const audio::FrameCount away = model.trackPlayer(tracks.front())->renderedFrames();
    EXPECT_TRUE(test::waitUntil(
        [&] { return model.trackPlayer(tracks.front())->renderedFrames() > away + 22050; }, 3000));

    ASSERT_TRUE(test::startAudioServer());
    // Back within about two seconds of the new server taking clients.
    ASSERT_TRUE(test::waitUntil([&] { return model.outputHealth().running; }, 2500))
        << "the output did not come back: " << model.outputHealth().error.toStdString();
    EXPECT_EQ(model.outputHealth().reconnects, 1u);
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() == 2; }, 3000));
    EXPECT_EQ(model.audioEngineState(), State::running);

    test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    test::spinEventLoop(1500);
    const audio::AudioBuffer heard = recorder.stop();
    constexpr audio::FrameCount kWindow = 32768;
    ASSERT_GT(heard.frameCount(), kWindow);
    const float* latest = heard.channel(0) + (heard.frameCount() - kWindow);
    for (const double frequency : frequencies) {
        EXPECT_GT(test::toneAmplitude(latest, kWindow, frequency), 0.02)
            << "the " << frequency << " Hz track";
    }
    EXPECT_TRUE(model.playingTrackIds->contains(tracks.front()) &&
                model.playingTrackIds->contains(tracks.back()));
    EXPECT_TRUE(model.isPlaying);
    EXPECT_EQ(engine.attachedNodeCount(), nodes) << "the graph was built again";
}

// A login where the desk starts before the sound server: the engine waits for one instead
// of failing, says so once however long the wait, and a pad is heard once a server comes.
TEST(ServerRestart, ADeskStartedBeforeTheSoundServerIsHeardOnceItComes) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    test::AudioServerBackAfterwards serverBack;
    ASSERT_TRUE(test::killAudioServer());
    QTemporaryDir documents;
    VorlixViewModel::Environment environment = VorlixViewModel::Environment::system();
    environment.documentsFolder = documents.path();
    VorlixViewModel model(environment);
    test::spinEventLoop(20); // the library's restore
    test::LogCapture log("vorlix.audio");
    model.prepareAudioEngineIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return model.audioEngineState() != State::starting; }, 10000));
    ASSERT_EQ(model.audioEngineState(), State::waitingForSoundServer)
        << "started as " << static_cast<int>(model.audioEngineState()) << ": "
        << model.audioEngineError().toStdString();
    EXPECT_FALSE(model.outputHealth().error.isEmpty()) << "the footer's tool tip tells why";
    // Unheard, the graph's time goes on while the stream is offered again and again.
    const audio::AudioEngine& engine = *model.audioNodes().engine;
    const audio::FrameCount rendered = engine.renderedFrames();
    ASSERT_TRUE(test::waitUntil([&] { return engine.renderedFrames() > rendered + 2 * 44100; }, 10000));
    EXPECT_EQ(model.audioEngineState(), State::waitingForSoundServer);
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Vorlix: no sound server yet")));

    QSignalSpy changes(&model, &VorlixViewModel::audioEngineChanged);
    ASSERT_TRUE(test::startAudioServer());
    ASSERT_TRUE(test::waitUntil([&] { return model.outputHealth().running; }, 10000))
        << "no stream on the new server: " << model.outputHealth().error.toStdString();
    // Said at the next look at the output's health, without anyone asking.
    ASSERT_TRUE(test::waitUntil([&] { return !changes.isEmpty(); }, 3000));
    EXPECT_EQ(model.audioEngineState(), State::running);
    // The new stream may run short in its first moments, which is logged too.
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Vorlix: no sound server yet")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("Vorlix: a sound server took the audio output")), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(model.outputHealth().reconnects, 0u) << "a first stream is no reconnection";

    EXPECT_TRUE(test::kickHeardThroughServer(model));
}
