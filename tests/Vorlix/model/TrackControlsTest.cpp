// A track row's controls on a track that is already under way, and which track the
// library selects after a restore or a removal: what the performer hears and sees.
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "audio/nodes/PlayerNode.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

// The counting track's length in frames. A seek to 0.75 lands on frame 6000, which is 6000 / 44100
// ≈ 0.136 s.
constexpr int kCountingFrames = 8000;

// A model whose restore has had its turn on the event loop and whose audio engine is ready before
// any test step runs.
struct TrackDesk : ModelFixture {
    TrackDesk() {
        test::spinEventLoop(10); // the restore's turn
        model->prepareAudioEngineIfNeeded();
    }
    // Holds each test's audio files for as long as the desk lives.
    QTemporaryDir files;
};

} // namespace

TEST(TrackControls, AVolumeChangeOfAPlayingTrackIsHeardAtOnce) {
    TrackDesk desk;
    VorlixViewModel& model = *desk.model;
    const QString tone = desk.files.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::writeWav(tone, test::makeTones({100.0}, 0.5f), test::WavSampleFormat::Float32));
    const QUuid id = test::addLibraryTrack(model, tone);
    ASSERT_TRUE(test::startTrack(model, id));
    // The tone is measured over the block's second 4096 frames. The expected 0.36 is the written
    // amplitude 0.5 times a default track volume of 0.8 times master 0.9.
    const double atDefault = test::toneAmplitude(test::playDesk(desk, 8192).channel(0) + 4096, 4096, 100.0);
    EXPECT_NEAR(atDefault, 0.5 * 0.8 * 0.9, 0.01);
    model.setTrackVolume(id, 0.2);
    EXPECT_EQ(model.trackVolumes->value(id), 0.2);
    // The very next block already carries the new volume: 0.5 × 0.2 × 0.9 = 0.09.
    const double lowered = test::toneAmplitude(test::playDesk(desk, 8192).channel(0) + 4096, 4096, 100.0);
    EXPECT_NEAR(lowered, 0.5 * 0.2 * 0.9, 0.01);
}

TEST(TrackControls, SeekingAPausedTrackMovesItWithoutStartingIt) {
    TrackDesk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid id = test::addLibraryTrack(
        model, test::writeCounting(desk.files.filePath(QStringLiteral("count.wav")), kCountingFrames));
    ASSERT_TRUE(test::startTrack(model, id));
    // Lets the track advance before the pause, so the seek below moves it from a point that is not
    // its start.
    test::playDesk(desk, 1024);
    model.toggleTrackPlayback(id); // pause
    // Renders while paused, so the seek acts on a track the engine already holds as paused.
    test::playDesk(desk, 1024);
    model.seekTrack(id, 0.75);
    EXPECT_TRUE(model.pausedTrackIds->contains(id));
    EXPECT_FALSE(model.playingTrackIds->contains(id));
    // Positions are in seconds at 44100 Hz, so 0.75 of 8000 frames is 6000 / 44100.
    EXPECT_DOUBLE_EQ(model.trackPositions->value(id), 0.75 * kCountingFrames / 44100.0);
    const audio::AudioBuffer held = test::playDesk(desk, 2048);
    EXPECT_LT(held.peakMagnitude(), 1e-5f) << "the paused track started";
    model.toggleTrackPlayback(id); // resume from the new point
    const audio::AudioBuffer resumed = test::playDesk(desk, 256);
    // The sample is read just past the rack's settle frames. The frame it counts is the seek point
    // plus those frames, within two frames.
    EXPECT_NEAR(
        test::countingFrameOf(resumed.channel(0)[test::kRackSettleFrames], 0.8 * 0.9, kCountingFrames),
        0.75 * kCountingFrames + test::kRackSettleFrames, 2.0);
}

// Stopping one of several tracks takes it back to idle with its position at 0; played again,
// it starts from its first frame, and the others play on throughout.
TEST(TrackControls, AStoppedTrackPlaysAgainFromItsStartWhileTheOthersPlayOn) {
    TrackDesk desk;
    VorlixViewModel& model = *desk.model;
    const QUuid counting = test::addLibraryTrack(
        model, test::writeCounting(desk.files.filePath(QStringLiteral("count.wav")), kCountingFrames));
    // Periods of 441 and 147 frames: over 441 frames they sum to nothing, leaving the counting
    // track's mean.
    struct Tone {
        const char* name;
        double frequency;
        double volume;
        QUuid id;
    };
    // The low tone is 100 Hz at volume 0.5 and the high tone 300 Hz at 0.8. At 44100 Hz their
    // periods fit whole into 441 frames.
    std::vector<Tone> tones{{"low.wav", 100.0, 0.5, {}}, {"high.wav", 300.0, 0.8, {}}};
    for (Tone& tone : tones) {
        const QString path = desk.files.filePath(QString::fromLatin1(tone.name));
        ASSERT_TRUE(
            test::writeWav(path, test::makeTones({tone.frequency}, 0.5f), test::WavSampleFormat::Float32));
        tone.id = test::addLibraryTrack(model, path);
        model.setTrackVolume(tone.id, tone.volume);
        ASSERT_TRUE(test::startTrack(model, tone.id));
    }
    ASSERT_TRUE(test::startTrack(model, counting));
    // Moves the counting track halfway in, so its return to position 0 on stop can be seen.
    model.seekTrack(counting, 0.5);
    test::playDesk(desk, 2048);
    ASSERT_GT(model.trackPositions->value(counting), 0.0);

    model.stopTrack(counting);
    EXPECT_FALSE(model.playingTrackIds->contains(counting));
    EXPECT_FALSE(model.pausedTrackIds->contains(counting));
    EXPECT_EQ(model.trackPositions->value(counting), 0.0);
    // The player node itself has stopped, not only the model's lists.
    EXPECT_FALSE(model.trackPlayer(counting)->isPlaying());
    const audio::AudioBuffer alone = test::playDesk(desk, 8192);
    for (const Tone& tone : tones) {
        SCOPED_TRACE(tone.name);
        EXPECT_TRUE(model.playingTrackIds->contains(tone.id));
        // Master 0.9; the counting track, silent now, adds nothing.
        EXPECT_NEAR(test::toneAmplitude(alone.channel(0) + 4096, 4096, tone.frequency),
                    0.5 * tone.volume * 0.9, 0.01);
    }

    model.toggleTrackPlayback(counting);
    EXPECT_TRUE(model.playingTrackIds->contains(counting));
    // Playing again starts from 0, not from the halfway point it held before the stop.
    EXPECT_EQ(model.trackPositions->value(counting), 0.0);
    const audio::AudioBuffer again = test::playDesk(desk, 1024);
    double mean = 0.0;
    double expected = 0.0;
    // Averages one 441-frame window after the settle frames. Both tones cancel over it, leaving
    // only the counting track.
    for (int frame = test::kRackSettleFrames; frame < test::kRackSettleFrames + 441; ++frame) {
        mean += again.channel(0)[frame] / 441.0;
        // The counting track's sample at frame f comes out as 0.72 × (f + 1) / 16000 at default
        // volume and master.
        expected += 0.8 * 0.9 * (frame + 1) / (2.0 * kCountingFrames) / 441.0;
    }
    EXPECT_NEAR(mean, expected, 2e-4)
        << "played again from frame "
        << test::countingFrameOf(static_cast<float>(mean), 0.8 * 0.9, kCountingFrames) -
               (test::kRackSettleFrames + 220);
    for (const Tone& tone : tones) {
        EXPECT_TRUE(model.playingTrackIds->contains(tone.id)) << tone.name;
        EXPECT_TRUE(model.trackPlayer(tone.id)->isPlaying()) << tone.name;
    }
}

namespace {

// Returns the id of the first track with that name, or a null QUuid when none has it.
QUuid idNamed(const VorlixViewModel& model, const QString& name) {
    for (const VorlImportedTrack& track : model.importedTracks.get()) {
        if (track.name == name) {
            return track.id;
        }
    }
    return {};
}

} // namespace

TEST(LibrarySelection, TheRestoreSelectsTheFirstTrackOfTheManifest) {
    // Before the model starts, this writes three counting files and a manifest that lists z.mp3
    // before x.mp3 and leaves y.mp3 to the scan.
    ModelFixture desk(256, {}, [](const QString& documents) {
        const QDir folder(test::downloadsOf(documents));
        QDir().mkpath(folder.path());
        for (const char* name : {"x.mp3", "y.mp3", "z.mp3"}) {
            test::writeCounting(folder.filePath(QString::fromLatin1(name)), kCountingFrames);
        }
        QFile manifest(folder.filePath(QStringLiteral("downloads.json")));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(
            R"([{"id": "a", "name": "Zed", "filename": "z.mp3", "dateAdded": "2025-01-01T00:00:00Z"},
                           {"id": "b", "name": "Ex", "filename": "x.mp3", "dateAdded": "2025-01-01T00:00:00Z"}])");
    });
    VorlixViewModel& model = *desk.model;
    // Three tracks: the two manifest entries and y.mp3 found by the scan.
    ASSERT_TRUE(test::waitUntil([&] { return model.importedTracks->size() == 3; }));
    ASSERT_TRUE(model.selectedImportId.get());
    // The selection follows the manifest's first entry, not the order of the file names.
    EXPECT_EQ(model.selectedTrack()->name, QStringLiteral("Zed"));
    EXPECT_EQ(model.importedTracks->at(1).name, QStringLiteral("Ex"));
    // A scanned file is named after its file name without the extension.
    EXPECT_EQ(model.importedTracks->at(2).name, QStringLiteral("y"));
}

TEST(LibrarySelection, RemovingTheSelectedTrackStopsThePreviewAndSelectsTheFirstTrackLeft) {
    TrackDesk desk;
    VorlixViewModel& model = *desk.model;
    QList<QUuid> ids;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        ids << test::addLibraryTrack(
            model, test::writeCounting(desk.files.filePath(QString::fromLatin1(name)), kCountingFrames));
    }
    // Removing another track leaves the preview of the selected one playing.
    model.selectedImportId = ids[2];
    // Starts the preview of the selected track. It only reports playing later, hence the wait.
    model.toggleImportPlay();
    ASSERT_TRUE(test::waitUntil([&] { return model.importPlaying.get(); }));
    model.removeImport(ids[3]);
    EXPECT_TRUE(model.importPlaying);
    EXPECT_EQ(*model.selectedImportId.get(), ids[2]);
    // The preview still sounds after another track's removal.
    EXPECT_GT(test::playDesk(desk, 2048).peakMagnitude(), 0.05f);

    // Removing the selected track stops its preview and selects ids[0], the first track left.
    model.removeImport(ids[2]);
    EXPECT_FALSE(model.importPlaying);
    ASSERT_TRUE(model.selectedImportId.get());
    EXPECT_EQ(*model.selectedImportId.get(), ids[0]);
    // One block is played and dropped, so that only the block after it is checked for silence.
    test::playDesk(desk, 1024);
    EXPECT_LT(test::playDesk(desk, 2048).peakMagnitude(), 1e-4f) << "the removed track still plays";
    // Track c is no longer in the library.
    EXPECT_EQ(idNamed(model, QStringLiteral("c")), QUuid());
}
