// Which meter moves for which sound: each meter watches its own bus, the master
// meter everything the desk plays, each at the level that bus sends on; and which
// sounds pass the effects rack.
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

struct MeteredDesk : ModelFixture {
    MeteredDesk() {
        test::spinEventLoop(10); // the restore's turn
        model->prepareAudioEngineIfNeeded();
    }
    // Plays for `ticks` meter ticks, rendering the audio of each before the tick; returns
    // the highest reading of each meter (pads, import, master, voice).
    std::array<double, 4> run(int ticks) {
        std::array<double, 4> highest{};
        for (int i = 0; i < ticks; ++i) {
            test::playDesk(*this, 1838); // 1/24 s
            clock->advance(1.0 / 24.0);
            const std::array<double, 4> now = {model->meterPads, model->meterImport, model->meterMaster,
                                               model->meterVoice};
            for (std::size_t meter = 0; meter < 4; ++meter) {
                highest[meter] = std::max(highest[meter], now[meter]);
            }
        }
        return highest;
    }
    // A steady 100 Hz tone as a library track.
    QUuid addTone(float amplitude) {
        const QString path = files.filePath(QStringLiteral("tone%1.wav").arg(model->importedTracks->size()));
        EXPECT_TRUE(
            test::writeWav(path, test::makeTones({100.0}, amplitude), test::WavSampleFormat::Float32));
        return test::addLibraryTrack(*model, path);
    }
    void startPreview(float amplitude) {
        model->selectedImportId = addTone(amplitude);
        model->toggleImportPlay();
        EXPECT_TRUE(test::waitUntil([&] { return model->importPlaying.get(); }));
    }
    QTemporaryDir files;
};

// Every source the desk plays, with the meters it moves and whether it passes the rack.
struct Source {
    const char* name;
    std::function<void(MeteredDesk&)> start;
    // pads, import, master, voice
    std::array<bool, 4> moves;
    bool throughRack;
};

std::vector<Source> sources() {
    return {
        {"a pad", [](MeteredDesk& d) { d.model->triggerPad(0, false); }, {true, false, true, false}, true},
        {"the metronome", [](MeteredDesk& d) { d.model->togglePlay(); }, {false, false, true, false}, false},
        {"the sound check",
         [](MeteredDesk& d) { d.model->playSoundCheckTone(); },
         {false, false, true, false},
         false},
        {"a library track",
         [](MeteredDesk& d) { ASSERT_TRUE(test::startTrack(*d.model, d.addTone(0.5f))); },
         {false, false, true, false},
         true},
        {"the import preview",
         [](MeteredDesk& d) { d.startPreview(0.5f); },
         {false, true, true, false},
         true},
        {"a voice drop",
         [](MeteredDesk& d) {
             const QString file = d.files.filePath(QStringLiteral("drop.wav"));
             QFile(file).open(QIODevice::WriteOnly);
             d.model->scheduleVoiceBuffer(
                 std::make_shared<audio::AudioBuffer>(test::makeSine(300.0, 0.5f, 22050)), file);
         },
         {false, false, true, true},
         false},
    };
}

} // namespace

TEST(MeterRouting, EachMeterMovesForTheSoundsOfItsOwnBus) {
    for (const Source& c : sources()) {
        SCOPED_TRACE(c.name);
        MeteredDesk desk;
        c.start(desk);
        const std::array<double, 4> highest = desk.run(6);
        const char* names[4] = {"pads", "import", "master", "voice"};
        for (std::size_t i = 0; i < 4; ++i) {
            if (c.moves[i]) {
                EXPECT_GT(highest[i], 0.01) << names[i] << " meter stays down";
            } else {
                EXPECT_LT(highest[i], 1e-6) << names[i] << " meter moves";
            }
        }
    }
}

TEST(MeterRouting, MetersSettleAtTheLevelTheirBusSendsOn) {
    MeteredDesk desk;
    VorlixViewModel& model = *desk.model;
    // A tone of 0.5 on the import deck at its level of 0.85, then the master at 0.9.
    desk.startPreview(0.5f);
    desk.run(72);
    EXPECT_NEAR(model.meterImport, 0.5 * 0.85, 0.01);
    EXPECT_NEAR(model.meterMaster, 0.5 * 0.85 * 0.9, 0.01);
    EXPECT_LT(model.meterPads, 1e-6);

    // The master level moves only the master meter; the import level moves both.
    model.masterVolume = 0.5;
    model.importVolume = 0.6;
    model.applyMixLevels();
    desk.run(72);
    EXPECT_NEAR(model.meterImport, 0.5 * 0.6, 0.01);
    EXPECT_NEAR(model.meterMaster, 0.5 * 0.6 * 0.5, 0.01);
}

TEST(RackRouting, ThePadsTracksAndPreviewPassTheRackAndNothingElseDoes) {
    for (const Source& c : sources()) {
        SCOPED_TRACE(c.name);
        // The level of the source on a desk whose rack is set by `setRack`.
        const auto levelWith = [&](const std::function<void(VorlixViewModel&)>& setRack) {
            MeteredDesk desk;
            setRack(*desk.model);
            desk.model->applyMixLevels();
            c.start(desk);
            const audio::AudioBuffer out = test::playDesk(desk, 8192);
            return test::rms(out.channel(0), 8192);
        };
        const double open = levelWith([](VorlixViewModel&) {});
        ASSERT_GT(open, 0.005);
        // The rack's output level at nothing, and the rack's low-pass closed.
        const double muted = levelWith([](VorlixViewModel& m) { m.postFXGain = 0.0; });
        const double closed = levelWith([](VorlixViewModel& m) { m.filterCutoff = 0.0; });
        if (c.throughRack) {
            EXPECT_LT(muted, 1e-6) << "heard past the rack's output level";
            EXPECT_LT(closed, 0.5 * open) << "keeps its level through the closed low-pass";
        } else {
            EXPECT_NEAR(muted, open, 0.01 * open) << "follows the rack's output level";
            EXPECT_NEAR(closed, open, 0.01 * open) << "follows the rack's low-pass";
        }
    }
}
