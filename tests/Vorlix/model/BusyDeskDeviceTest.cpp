// A minute of a busy desk through the private sound server's null sink: four tracks
// looping from MP3 files through an audible rack, the metronome, the sequencer and a pad
// hit every tenth of a second. Once its buffering has settled, the output must not run short
// steadily.
#include "Vorlix/support/LogCapture.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixViewModel.h"

#include "audio/engine/AudioEngine.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlix;

TEST(BusyDesk, PlaysAMinuteWithoutSteadyUnderruns) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sound card's pace is held by the build without the address sanitizer, whose "
                    "render runs several times slower";
#endif
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    QTemporaryDir files;
    QStringList tracks;
    for (int i = 0; i < 4; ++i) {
        const QString path = files.filePath(QStringLiteral("track-%1.mp3").arg(i));
        const double root = 82.41 * (1.0 + 0.25 * i);
        QProcess ffmpeg;
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("aevalsrc=0.2*sin(2*PI*%1*t)*(0.6+0.4*sin(2*PI*2*t))+0.05*(random(0)-0.5)|"
                            "0.2*sin(2*PI*%2*t):s=44100:d=25")
                 .arg(root)
                 .arg(root * 1.5),
             "-c:a", "libmp3lame", "-b:a", "192k", path});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        tracks << path;
    }

    QTemporaryDir documents;
    VorlixViewModel::Environment environment = VorlixViewModel::Environment::system();
    environment.documentsFolder = documents.path();
    VorlixViewModel model(environment);
    test::spinEventLoop(20);
    model.filterCutoff = 0.6;
    model.delayMix = 0.3;
    model.reverbMix = 0.3;
    model.distortionMix = 0.15;
    model.lowShelfGain = 3.0;
    model.prepareAudioEngineIfNeeded();
    ASSERT_TRUE(test::waitUntil([&] { return model.isAudioEngineRunning(); }, 10000));
    for (const QString& path : tracks) {
        const VorlImportedTrack track(path);
        model.importedTracks.mutate([&](auto& list) { list.append(track); });
        model.toggleTrackPlayback(track.id);
    }
    for (int step = 0; step < VorlixViewModel::sequencerColumns; step += 4) {
        model.toggleSequencerCell(step % 2, step);
    }
    model.togglePlay();
    model.toggleSequencer();
    // Past the start of the null sink, which takes its time to begin pulling.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return model.playingTrackIds->size() == 4 && model.audioNodes().engine->renderedFrames() > 44100;
        },
        10000));
    QElapsedTimer clock;
    clock.start();
    int hits = 0;
    // A pad every 100 ms on top of the tracks, the clicks and the sequencer.
    const auto play = [&](qint64 until) {
        while (clock.elapsed() < until) {
            if (clock.elapsed() > hits * 100) {
                model.triggerPad(hits % VorlixViewModel::padCount, false);
                ++hits;
            }
            test::spinEventLoop(5);
        }
    };
    // The buffering grows after repeated underruns: a machine slower than the start's
    // guess is given up to 45 s to find its own before the minute that must play clean.
    for (qint64 settled = 0; settled < 45000;) {
        const std::uint64_t underrunsBefore = model.outputHealth().underruns;
        play(clock.elapsed() + 15000);
        settled += 15000;
        if (model.outputHealth().underruns == underrunsBefore) {
            break;
        }
    }
    const audio::DeviceHealth before = model.outputHealth();
    test::LogCapture log("vorlix.audio");
    play(clock.elapsed() + 60000);
    const audio::DeviceHealth after = model.outputHealth();
    EXPECT_TRUE(after.running);
    // Too little buffering underran nine times a second, over 500 in the minute. A loaded
    // machine still drops a block now and then, a few in a minute when other work crowds the
    // processors; the goal of none in a minute is the OutputLatency benchmark's.
    EXPECT_LE(after.underruns - before.underruns, 30u)
        << "output latency " << after.outputLatencySeconds * 1000.0 << " ms, buffer " << after.bufferFrames
        << " frames";
    EXPECT_LE(log.lines().filter(QStringLiteral("underruns")).size(), 6)
        << "one line at most every ten seconds";
    EXPECT_GT(model.meterMaster, 0.05) << "the busy desk should be heard";
}
