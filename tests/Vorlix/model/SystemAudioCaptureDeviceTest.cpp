#include "Vorlix/support/ModelFixture.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

// One meter interval of the desk at about the sound server's pace: captured
// buffers reach the main thread, the offline engine renders the same span and
// the meter clock ticks once.
void runOneMeterInterval(ModelFixture& desk) {
    test::spinEventLoop(static_cast<int>(VorlixViewModel::meterIntervalSeconds * 1000.0));
    desk.render(static_cast<audio::FrameCount>(VorlixViewModel::meterIntervalSeconds * 44100.0));
    desk.clock->advance(VorlixViewModel::meterIntervalSeconds);
}

} // namespace

TEST(SystemAudioCaptureDevice, SoundPlayedIntoTheDefaultSinkShowsOnTheImportMeterOnlyWhileCapturing) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.toggleSystemAudioCapture();
    ASSERT_TRUE(test::waitUntil([&] { return model.isCapturingSystemAudio.get(); }, 10000))
        << model.blackHoleInstallStatus->toStdString();
    EXPECT_EQ(model.blackHoleInstallStatus.get(),
              QStringLiteral("✅ Capturing system audio! Set Sound Output to 'vorlix_test'"));

    test::BackgroundSinkPlayback playback;
    ASSERT_TRUE(playback.start(test::makeSine(440.0, 0.5f, 12 * 44100)));
    // A new record stream takes a second or two before it delivers.
    const bool heard = test::waitUntil(
        [&] {
            runOneMeterInterval(desk);
            return model.meterImport.get() > 0.1;
        },
        10000);
    ASSERT_TRUE(heard) << "meterImport " << model.meterImport.get();

    model.toggleSystemAudioCapture();
    EXPECT_FALSE(model.isCapturingSystemAudio);
    // What was rendered before the stop shows once more; after that the import
    // bus is silent while the sink still plays, so the meter only falls back.
    runOneMeterInterval(desk);
    for (int tick = 0; tick < 24; ++tick) {
        const double before = model.meterImport.get();
        runOneMeterInterval(desk);
        ASSERT_DOUBLE_EQ(model.meterImport.get(), before * 0.88)
            << "sound on the import bus at tick " << tick;
    }
}
