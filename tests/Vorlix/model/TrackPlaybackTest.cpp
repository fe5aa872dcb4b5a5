// Multi-track playback and the import deck's preview, rendered offline through
// the whole desk.
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/HeldGlobalPool.h"
#include "support/TestSupport.h"

#include "audio/engine/AudioEngine.h"
#include "audio/nodes/PlayerNode.h"
#include "common/BackgroundWork.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

constexpr int kLoopFrames = 4410; // 0.1 s: 10 periods of a 100 Hz tone

// A tone whose period divides the file, so any gap or overlap at the loop point breaks it.
QString writeLoop(const QTemporaryDir& folder, const QString& name, double frequency, float amplitude) {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(test::writeWav(path, test::makeSine(frequency, amplitude, kLoopFrames),
                               test::WavSampleFormat::Float32));
    return path;
}

// Frames counting up, to read back positions.
QString writeCounting(const QTemporaryDir& folder, int frames) {
    audio::AudioBuffer counting(2, frames);
    for (int i = 0; i < frames; ++i) {
        counting.channel(0)[i] = counting.channel(1)[i] =
            static_cast<float>(i + 1) / static_cast<float>(frames * 2);
    }
    const QString path = folder.filePath(QStringLiteral("counting.wav"));
    EXPECT_TRUE(test::writeWav(path, counting, test::WavSampleFormat::Float32));
    return path;
}

QUuid addTrack(VorlixViewModel& model, const QString& path) {
    const VorlImportedTrack track(path);
    model.importedTracks.mutate([&](auto& tracks) { tracks.append(track); });
    return track.id;
}

// A desk whose rack passes the signal through unchanged: the only transparent
// setting of the low-pass is to keep it out of the way of a low tone.
struct Desk : ModelFixture {
    Desk() : ModelFixture(256) {
        test::spinEventLoop(10); // the restore's turn
        model->masterVolume = 1.0;
        model->prepareAudioEngineIfNeeded();
    }
    // Renders block by block, letting the main thread turn between blocks as it
    // does beside a real device.
    audio::AudioBuffer play(int frames) {
        audio::AudioBuffer out(2, frames);
        for (int done = 0; done < frames; done += 256) {
            const int count = std::min(256, frames - done);
            device->render(out.channel(0) + done, out.channel(1) + done, count);
            QCoreApplication::processEvents();
            QThread::usleep(300);
        }
        return out;
    }
    QTemporaryDir files;
};

// Tracks play at 0.8 until a volume is set.
constexpr double kTrackVolume = 0.8;

float quietAfterSettling(const audio::AudioBuffer& buffer) {
    float peak = 0.0f;
    for (long frame = test::kRackSettleFrames; frame < buffer.frameCount(); ++frame) {
        peak = std::max(peak, std::fabs(buffer.channel(0)[frame]));
    }
    return peak;
}

double loopSample(double frequency, float amplitude, long frame) {
    return amplitude *
           std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame % kLoopFrames) / 44100.0);
}

} // namespace

TEST(TrackPlayback, AShortTrackLoopsWithoutAGapAndTwoTracksSum) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid low = addTrack(model, writeLoop(desk.files, QStringLiteral("low.wav"), 100.0, 0.3f));
    const QUuid high = addTrack(model, writeLoop(desk.files, QStringLiteral("high.wav"), 200.0, 0.2f));
    ASSERT_TRUE(test::startTrack(model, low));
    model.setTrackVolume(high, 0.5);
    ASSERT_TRUE(test::startTrack(model, high));
    EXPECT_EQ(model.trackDurations->value(low), 0.1);
    const audio::AudioBuffer out = desk.play(kLoopFrames * 5);
    // Default volume 0.8 for the first, 0.5 as set for the second. The rack's low-pass at
    // 20 kHz leaves these low tones alone within a small tolerance.
    double worst = 0.0;
    for (long frame = 0; frame < out.frameCount(); ++frame) {
        const double expected = 0.8 * loopSample(100.0, 0.3f, frame) + 0.5 * loopSample(200.0, 0.2f, frame);
        worst = std::max(worst, std::fabs(out.channel(0)[frame] - expected));
    }
    EXPECT_LT(worst, 2e-3);
    EXPECT_LE(model.trackPlayer(low)->queuedItemCount(), 2);
}

TEST(TrackPlayback, PauseAndResumeContinueFromTheSameFrame) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid id = addTrack(model, writeCounting(desk.files, 44100));
    ASSERT_TRUE(test::startTrack(model, id));
    desk.play(1000);
    desk.clock->advance(0.5);
    model.toggleTrackPlayback(id); // pause
    EXPECT_TRUE(model.pausedTrackIds->contains(id));
    EXPECT_FALSE(model.playingTrackIds->contains(id));
    EXPECT_NEAR(model.trackPositions->value(id), 0.5, 1e-9);
    EXPECT_LT(quietAfterSettling(desk.play(512)), 1e-6f);
    desk.clock->advance(2.0); // paused for a while: the shown position stays
    EXPECT_NEAR(model.trackPositions->value(id), 0.5, 1e-9);
    model.toggleTrackPlayback(id); // resume
    EXPECT_TRUE(model.playingTrackIds->contains(id));
    const audio::AudioBuffer resumed = desk.play(256);
    EXPECT_NEAR(resumed.channel(0)[test::kRackSettleFrames],
                kTrackVolume * (1001.0 + test::kRackSettleFrames) / 88200.0, 1e-6);
    // The shown position runs on from where it was paused.
    desk.clock->advance(0.25);
    EXPECT_NEAR(model.trackPositions->value(id), 0.75, 0.04);
    desk.clock->advance(0.15);
    EXPECT_NEAR(model.trackPositions->value(id), 0.9, 0.04);
}

TEST(TrackPlayback, SeekLandsOnItsFrameAndManySeeksKeepOneLoop) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const int frames = 8000;
    const QUuid id = addTrack(model, writeCounting(desk.files, frames));
    ASSERT_TRUE(test::startTrack(model, id));
    desk.play(512);
    model.seekTrack(id, 0.25);
    EXPECT_NEAR(model.trackPositions->value(id), 0.25 * frames / 44100.0, 1e-9);
    const audio::AudioBuffer sought = desk.play(256);
    ASSERT_GE(sought.frameCount(), test::kRackSettleFrames + 1);
    EXPECT_NEAR(sought.channel(0)[test::kRackSettleFrames],
                kTrackVolume * (2001.0 + test::kRackSettleFrames) / 16000.0, 1e-5);
    for (int i = 0; i < 40; ++i) {
        model.seekTrack(id, 0.01 * i);
        desk.play(64);
    }
    model.seekTrack(id, 0.0);
    // One chain only: after the seek the counting file plays once per pass, never twice at once.
    const audio::AudioBuffer passes = desk.play(frames * 3);
    for (long frame = 0; frame < passes.frameCount(); ++frame) {
        if (frame % frames >= test::kRackSettleFrames) {
            ASSERT_NEAR(passes.channel(0)[frame],
                        kTrackVolume * static_cast<double>(frame % frames + 1) / 16000.0, 1e-5)
                << "frame " << frame;
        }
    }
    EXPECT_LE(model.trackPlayer(id)->queuedItemCount(), 2);
    // Out-of-range arguments act as the ends.
    model.seekTrack(id, 7.0);
    EXPECT_NEAR(model.trackPositions->value(id), frames / 44100.0, 1e-9);
    model.seekTrack(id, -1.0);
    EXPECT_EQ(model.trackPositions->value(id), 0.0);
}

TEST(TrackPlayback, PositionsArePublishedThirtyTimesASecondAndWrap) {
    {
        // A tick exactly at the loop point shows the next pass's start, not this one's end.
        Desk desk;
        const QUuid id = addTrack(*desk.model, writeCounting(desk.files, 22050));
        ASSERT_TRUE(test::startTrack(*desk.model, id));
        desk.clock->stall(0.5);
        desk.clock->advance(0.0);
        EXPECT_EQ(desk.model->trackPositions->value(id), 0.0);
    }
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid id = addTrack(model, writeCounting(desk.files, 22050)); // half a second
    ASSERT_TRUE(test::startTrack(model, id));
    QSignalSpy changes(&model, &VorlixViewModel::trackPositionsChanged);
    desk.clock->advance(1.0 + 1e-6);
    EXPECT_EQ(changes.count(), 30);
    // One second into a half-second file: wrapped to 0 at 0.5 s, counting again.
    EXPECT_LT(model.trackPositions->value(id), 0.5);
    // Once nothing plays, the clock stops at its next tick.
    model.stopAllTracks();
    desk.clock->advance(0.1);
    changes.clear();
    desk.clock->advance(1.0);
    EXPECT_EQ(changes.count(), 0);
}

TEST(TrackPlayback, ClockValuesAnnounceOnlyOnTheirOwnSignals) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    // Two tracks: their positions move in one announcement a tick.
    for (const QString& name : {QStringLiteral("a.wav"), QStringLiteral("b.wav")}) {
        const QUuid id = addTrack(model, writeLoop(desk.files, name, 100.0, 0.2f));
        ASSERT_TRUE(test::startTrack(model, id));
    }
    model.togglePlay();
    struct Watched {
        const char* name;
        void (VorlixViewModel::*signal)();
        bool onTheClock;
    };
    const std::vector<Watched> watched{
        {"playhead", &VorlixViewModel::playheadChanged, true},
        {"track positions", &VorlixViewModel::trackPositionsChanged, true},
        {"transport", &VorlixViewModel::transportChanged, false},
        {"playback", &VorlixViewModel::playbackChanged, false},
        {"mix", &VorlixViewModel::mixChanged, false},
        {"library", &VorlixViewModel::libraryChanged, false},
        {"cues", &VorlixViewModel::cuesChanged, false},
        {"keyboard", &VorlixViewModel::keyboardChanged, false},
    };
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const Watched& w : watched) {
        spies.push_back(std::make_unique<QSignalSpy>(&model, w.signal));
    }
    desk.clock->advance(1.0 + 1e-6);
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].onTheClock) {
            EXPECT_GE(spies[i]->count(), 29) << watched[i].name;
            EXPECT_LE(spies[i]->count(), 31) << watched[i].name;
        } else {
            EXPECT_EQ(spies[i]->count(), 0) << watched[i].name;
        }
    }
}

TEST(TrackPlayback, StopAllAndReplayStartsFromTheLastSeekPosition) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const int frames = 8000;
    const QUuid id = addTrack(model, writeCounting(desk.files, frames));
    ASSERT_TRUE(test::startTrack(model, id));
    model.seekTrack(id, 0.5);
    desk.play(300);
    model.stopAllTracks();
    EXPECT_TRUE(model.playingTrackIds->isEmpty());
    EXPECT_LT(quietAfterSettling(desk.play(512)), 1e-6f);
    model.toggleTrackPlayback(id);
    const audio::AudioBuffer replay = desk.play(256);
    EXPECT_NEAR(replay.channel(0)[test::kRackSettleFrames],
                kTrackVolume * (4001.0 + test::kRackSettleFrames) / 16000.0, 1e-5);
}

TEST(TrackPlayback, AFileThatCannotOpenLogsAndLeavesTheTrackIdle) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QString path = desk.files.filePath(QStringLiteral("broken.mp3"));
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no audio");
    broken.close();
    const QUuid id = addTrack(model, path);
    test::LogCapture log("vorlix.library");
    const auto failures = [&] { return log.lines().filter(QStringLiteral("Failed to load track: ")).size(); };
    model.toggleTrackPlayback(id);
    ASSERT_TRUE(test::waitUntil([&] { return failures() == 1; }));
    EXPECT_FALSE(model.playingTrackIds->contains(id));
    EXPECT_EQ(model.playbackStatus.get(), QStringLiteral("❌ The file “broken.mp3” is not an audio file."));
    EXPECT_TRUE(model.downloadStatus->isEmpty()) << "the downloader's line is the downloads' own";
    // The next play tries again.
    model.toggleTrackPlayback(id);
    ASSERT_TRUE(test::waitUntil([&] { return failures() == 2; }));
    EXPECT_FALSE(model.playingTrackIds->contains(id));
    // Things that need an opened track do nothing.
    model.seekTrack(id, 0.5);
    model.setTrackVolume(id, 0.3);
    EXPECT_EQ(model.trackVolumes->value(id), 0.3);
}

TEST(TrackPlayback, ARemovedTrackFreesItsPlayerAndItsBus) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    audio::AudioEngine& engine = *model.audioNodes().engine;
    const int nodes = engine.attachedNodeCount();
    const int connections = engine.connectionCount();
    const QUuid id = addTrack(model, writeLoop(desk.files, QStringLiteral("gone.wav"), 100.0, 0.3f));
    ASSERT_TRUE(test::startTrack(model, id));
    desk.play(1024);
    EXPECT_EQ(engine.attachedNodeCount(), nodes + 1);
    const int bus = engine.outputBus(*model.trackPlayer(id));
    const std::weak_ptr<audio::PlayerNode> player = model.trackPlayer(id);
    model.removeImport(id);
    desk.play(1024);
    EXPECT_EQ(engine.attachedNodeCount(), nodes);
    EXPECT_EQ(engine.connectionCount(), connections);
    EXPECT_TRUE(test::waitUntil([&] { return player.expired(); })) << "something still holds the player";
    // The next track takes the bus it left.
    const QUuid next = addTrack(model, writeLoop(desk.files, QStringLiteral("next.wav"), 100.0, 0.3f));
    ASSERT_TRUE(test::startTrack(model, next));
    EXPECT_EQ(engine.outputBus(*model.trackPlayer(next)), bus);
}

// A file that takes long to judge (here a sparse gigabyte of zeros named .mp3) is opened
// off the main thread, and fails with a clear status (the file tests time the failure;
// reading the whole gigabyte would take many seconds).
TEST(TrackPlayback, AHugeFileThatIsNoAudioFailsFastWithoutHoldingTheMainThread) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QString path = desk.files.filePath(QStringLiteral("huge.mp3"));
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(1) << 30));
    huge.close();
    const QUuid id = addTrack(model, path);
    {
        // While the threads for slow work are held, the opening waits; the play must not, and
        // nothing opens the file meanwhile.
        const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        ASSERT_GE(inotify_add_watch(opens, QFile::encodeName(path).constData(), IN_OPEN), 0);
        const test::HeldPool held(backgroundPool(), 30000);
        model.toggleTrackPlayback(id);
        EXPECT_FALSE(held.waitedFor()) << "the main thread waited for the file";
        char event[sizeof(inotify_event) + NAME_MAX + 1];
        EXPECT_LT(read(opens, event, sizeof event), 0) << "the file was opened before its thread was free";
        EXPECT_TRUE(model.playbackStatus->isEmpty()) << "the file was judged on the main thread";
        EXPECT_FALSE(model.trackDurations->contains(id));
        close(opens);
    }
    // How soon the file is given up on is the file tests' to judge, in processor time.
    ASSERT_TRUE(test::waitUntil([&] { return !model.playbackStatus->isEmpty(); }, 60000));
    EXPECT_EQ(model.playbackStatus->toStdString(), "❌ The file “huge.mp3” is not an audio file.");
    EXPECT_FALSE(model.playingTrackIds->contains(id));
}

// Downloaded and picked tracks are mostly MP3 and M4A, whose encoders pad the audio at
// both ends. A loop of a steady tone must show no dip where one pass meets the next, and
// the shown position must keep in step with what plays, pass after pass.
class GaplessLoop : public ::testing::TestWithParam<const char*> {};

TEST_P(GaplessLoop, ASteadyToneLoopsWithoutADipAndItsPositionKeepsStep) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QString extension = QString::fromLatin1(GetParam());
    const QString path = desk.files.filePath(QStringLiteral("tone.") + extension);
    // One second of 441 Hz: a whole number of periods, so the loop itself is seamless.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=441:sample_rate=44100:d=1", "-af",
                  "volume=4", "-ac", "2", "-c:a", extension == QLatin1String("mp3") ? "libmp3lame" : "aac",
                  "-b:a", "192k", path});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();
    const QUuid id = addTrack(model, path);
    ASSERT_TRUE(test::startTrack(model, id));
    EXPECT_DOUBLE_EQ(model.trackDurations->value(id), 1.0) << "the length of what plays";

    // Three passes and a half, the clock moving with every block as beside a sound card.
    constexpr int kFrames = 44100 * 3 + 22050;
    audio::AudioBuffer out(2, kFrames);
    for (int done = 0; done < kFrames; done += 256) {
        const int count = std::min(256, kFrames - done);
        desk.device->render(out.channel(0) + done, out.channel(1) + done, count);
        desk.clock->advance(count / 44100.0);
        QCoreApplication::processEvents();
    }
    // Every period of the tone, past the codec's onset, keeps the level it plays at.
    const float level = audio::peakMagnitude(out.channel(0) + 22050, 22050);
    ASSERT_GT(level, 0.2f);
    for (int period = 10; period < kFrames / 100; ++period) {
        const float peak = audio::peakMagnitude(out.channel(0) + period * 100, 100);
        ASSERT_GT(peak, 0.8f * level) << "dip at " << period * 100 / 44100.0 << " s";
    }
    EXPECT_NEAR(model.trackPositions->value(id), 0.5, 256.0 / 44100.0);
}

INSTANTIATE_TEST_SUITE_P(Mp3AndM4a, GaplessLoop, ::testing::Values("mp3", "m4a"));

// A track whose file is gone, replaced or empty would loop in silence while shown as
// playing, opening its file again and again. A pass that yields no audio stops it with
// a status instead; the preview alike.
struct SilentFileCase {
    const char* name;
    bool emptyFromTheStart;
    std::function<void(const QString& path)> spoil;
    const char* status;
};

void PrintTo(const SilentFileCase& silent, std::ostream* out) {
    *out << silent.name;
}

class SilentFile : public ::testing::TestWithParam<SilentFileCase> {};

TEST_P(SilentFile, StopsTheTrackWithAStatusInsteadOfLoopingInSilence) {
    const SilentFileCase& silent = GetParam();
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QString path = desk.files.filePath(QStringLiteral("silent.wav"));
    ASSERT_TRUE(test::writeWav(path, test::makeSine(220.0, 0.3f, silent.emptyFromTheStart ? 0 : 4410),
                               test::WavSampleFormat::Int16));
    const QUuid id = addTrack(model, path);
    test::LogCapture log("vorlix.library");
    if (silent.emptyFromTheStart) {
        model.toggleTrackPlayback(id);
        ASSERT_TRUE(test::waitUntil([&] { return model.trackDurations->contains(id); }));
    } else {
        ASSERT_TRUE(test::startTrack(model, id));
        EXPECT_GT(desk.play(2048).peakMagnitude(), 0.1f);
        silent.spoil(path);
    }
    desk.play(44100);
    EXPECT_FALSE(model.playingTrackIds->contains(id));
    EXPECT_EQ(model.playbackStatus->toStdString(), silent.status);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to play track: ")).size(), 1);
    EXPECT_EQ(model.trackPlayer(id)->queuedItemCount(), 0);

    // The preview gives up the same way.
    model.selectedImportId = id;
    model.playbackStatus = QString();
    model.playImport();
    desk.play(44100);
    EXPECT_FALSE(model.importPlaying);
    EXPECT_TRUE(model.playbackStatus->startsWith(QStringLiteral("❌ ")) &&
                model.playbackStatus->contains(QStringLiteral("“silent.wav”")))
        << model.playbackStatus->toStdString();
    EXPECT_EQ(model.audioNodes().importPlayer->queuedItemCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    GoneReplacedOrEmpty, SilentFile,
    ::testing::Values(SilentFileCase{"deleted", false, [](const QString& path) { QFile::remove(path); },
                                     "❌ “silent.wav” stopped: its file is gone."},
                      SilentFileCase{"replacedByText", false,
                                     [](const QString& path) {
                                         QFile file(path);
                                         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                                         file.write(QByteArray("no longer audio\n").repeated(100));
                                     },
                                     "❌ “silent.wav” stopped: it holds no audio that can be played."},
                      SilentFileCase{"zeroFrames",
                                     true,
                                     {},
                                     "❌ “silent.wav” stopped: it holds no audio that can be played."}),
    [](const ::testing::TestParamInfo<SilentFileCase>& info) { return std::string(info.param.name); });

// A float WAV may hold any bit pattern. One sample that is not a number, infinite
// or absurdly loud must not latch the rack (at 0 % wet too), reach the output, or
// ring on in the reverb; the pads play on afterwards.
class DamagedTrack : public ::testing::TestWithParam<float> {};

TEST_P(DamagedTrack, OneBadSampleLeavesTheDeskPlaying) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    model.reverbMix = 0.3;
    model.delayMix = 0.2;
    model.applyMixLevels();
    audio::AudioBuffer tone = test::makeSine(220.0, 0.2f, 22050);
    tone.channel(0)[5000] = tone.channel(1)[5000] = GetParam();
    const QString path = desk.files.filePath(QStringLiteral("damaged.wav"));
    ASSERT_TRUE(test::writeWav(path, tone, test::WavSampleFormat::Float32));
    const QUuid id = addTrack(model, path);
    ASSERT_TRUE(test::startTrack(model, id));
    const audio::AudioBuffer during = desk.play(44100); // two passes
    model.stopAllTracks();
    desk.play(44100 * 2);
    const audio::AudioBuffer tail = desk.play(22050);
    model.triggerPad(0, false);
    const audio::AudioBuffer kick = desk.play(22050);
    for (const audio::AudioBuffer* out : {&during, &tail, &kick}) {
        for (int channel = 0; channel < 2; ++channel) {
            ASSERT_TRUE(test::allFinite(out->channel(channel), static_cast<std::size_t>(out->frameCount())));
        }
    }
    // The tone is 0.16 after the track volume; what the bad sample became stays within
    // what any source may bring (4, 12 dB over full scale) and dies away like a click.
    EXPECT_LT(during.peakMagnitude(), 4.0f);
    EXPECT_LT(tail.peakMagnitude(), 0.02f);
    EXPECT_GT(kick.peakMagnitude(), 0.3f);
}

INSTANTIATE_TEST_SUITE_P(NotANumberInfinityAndHuge, DamagedTrack,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(), 1e30f));

TEST(ImportPreview, LoopsTheSelectedTrackThroughTheImportChainUntilStopped) {
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid id = addTrack(model, writeLoop(desk.files, QStringLiteral("preview.wav"), 100.0, 0.5f));
    model.toggleImportPlay(); // nothing selected: nothing happens
    EXPECT_FALSE(model.importPlaying);
    model.selectedImportId = id;
    model.importVolume = 0.5;
    model.toggleImportPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }));
    EXPECT_DOUBLE_EQ(model.currentTrackDuration, 0.1);
    const audio::AudioBuffer out = desk.play(kLoopFrames * 4);
    double worst = 0.0;
    for (long frame = 0; frame < out.frameCount(); ++frame) {
        worst = std::max(worst, std::fabs(out.channel(0)[frame] - 0.5 * loopSample(100.0, 0.5f, frame)));
    }
    EXPECT_LT(worst, 2e-3);
    // A seek plays from its frame, then whole passes again; a replaced pass starts no other.
    for (int i = 0; i < 10; ++i) {
        model.seekImport(0.1 * i);
    }
    model.seekImport(0.25);
    EXPECT_DOUBLE_EQ(model.currentTrackPosition, 0.025);
    const audio::AudioBuffer sought = desk.play(kLoopFrames * 3);
    for (long frame = 0; frame < sought.frameCount(); ++frame) {
        if (frame >= test::kRackSettleFrames) {
            ASSERT_NEAR(sought.channel(0)[frame], 0.5 * loopSample(100.0, 0.5f, frame + kLoopFrames / 4),
                        2e-3)
                << frame;
        }
    }
    model.stopImport();
    EXPECT_FALSE(model.importPlaying);
    EXPECT_EQ(model.currentTrackPosition, 0.0);
    desk.play(512);
    EXPECT_LT(desk.play(4096).peakMagnitude(), 1e-4f);
    model.seekImport(0.5); // not playing: nothing happens
    EXPECT_EQ(model.currentTrackPosition, 0.0);
}

TEST(ImportPreview, ThePositionGoesBackWhenTheLoopPointPlays) {
    // Longer than what the player reads ahead, so reading ahead and playing part well before the
    // loop point.
    constexpr double kSeconds = 1.9;
    constexpr int kTickFrames = 1470; // one transport tick, 1/30 s
    Desk desk;
    VorlixViewModel& model = *desk.model;
    const QString path = desk.files.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(test::writeWav(path,
                               test::makeSine(100.0, 0.5f, static_cast<audio::FrameCount>(kSeconds * 44100)),
                               test::WavSampleFormat::Float32));
    model.selectedImportId = addTrack(model, path);
    model.togglePlay(); // the transport tick moves the preview's position
    model.playImport();
    ASSERT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }));
    ASSERT_DOUBLE_EQ(model.currentTrackDuration, kSeconds);
    // Over three passes the shown position stays with what has played, within a tick and a block.
    double worst = 0.0;
    for (int tick = 1; tick <= 3 * 57; ++tick) {
        desk.play(kTickFrames);
        desk.clock->advance(1.0 / 30.0);
        const double played = std::fmod(tick * kTickFrames / 44100.0, kSeconds);
        double apart = std::fabs(model.currentTrackPosition - played);
        apart = std::min(apart, kSeconds - apart); // just before and just after the loop point agree
        worst = std::max(worst, apart);
    }
    EXPECT_LT(worst, 1.0 / 30.0 + 256.0 / 44100.0 + 1e-6);
}
