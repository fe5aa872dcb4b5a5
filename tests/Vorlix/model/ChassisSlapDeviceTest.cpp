// The knock trigger through the real sound server: the private PulseAudio null
// sink that the test command starts is the default output, and its monitor the
// default input, so a knock played into the sink is what the microphone hears.
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixChassisSlapDetector.h"
#include "Vorlix/model/VorlixViewModel.h"
#include "Vorlix/support/FlashRecorder.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/nodes/PlayerNode.h"

#include "common/UnjoinedWork.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

using namespace vorlix;

namespace {

// The system's default input, counting the frames it delivers.
class CountingCaptureDevice final : public audio::CaptureDevice {
  public:
    explicit CountingCaptureDevice(std::shared_ptr<std::atomic<long long>> frames)
        : inner_(audio::makeSystemCaptureDevice()), frames_(std::move(frames)) {}
    int channelCount() override { return inner_->channelCount(); }
    bool start(CaptureFunction capture, QString* errorText) override {
        return inner_->start(
            [capture = std::move(capture), frames = frames_](const float* const* input, int channels,
                                                             int count) {
                capture(input, channels, count);
                frames->fetch_add(count, std::memory_order_relaxed);
            },
            errorText);
    }
    void stop() override { inner_->stop(); }
    bool isRunning() const override { return inner_->isRunning(); }

  private:
    std::unique_ptr<audio::CaptureDevice> inner_;
    std::shared_ptr<std::atomic<long long>> frames_;
};

// Silence, a 20 ms knock (a loud, fast-decaying thud), silence.
audio::AudioBuffer knock() {
    constexpr int lead = 13230;
    constexpr int burst = 882;
    constexpr int tail = 22050;
    audio::AudioBuffer buffer(2, lead + burst + tail);
    for (int i = 0; i < burst; ++i) {
        const double t = i / 44100.0;
        const auto value =
            static_cast<float>(0.8 * std::exp(-120.0 * t) * std::sin(2.0 * std::numbers::pi * 180.0 * t) +
                               0.2 * std::exp(-200.0 * t) * ((i % 7) / 3.0 - 1.0));
        buffer.channel(0)[lead + i] = value;
        buffer.channel(1)[lead + i] = value;
    }
    return buffer;
}

int chassisSlapFlashes(const QSignalSpy& flashes) {
    int count = 0;
    for (const QList<QVariant>& flash : flashes) {
        count += flash[0].toString() == QStringLiteral("CHASSIS SLAP") ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(ChassisSlapDevice, AKnockPlayedIntoTheDefaultSourceFiresTheKickOnce) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    QTemporaryDir documents;
    auto capturedFrames = std::make_shared<std::atomic<long long>>(0);
    VorlixViewModel::Environment environment;
    // The desk plays offline, so the kick it fires never reaches the sink the microphone hears.
    environment.makeOutputDevice = [] { return std::make_unique<audio::OfflineDevice>(256); };
    environment.makeCaptureDevice = [capturedFrames] {
        return std::make_unique<CountingCaptureDevice>(capturedFrames);
    };
    environment.documentsFolder = documents.path();
    test::FlashRecorder recorder;
    environment.flashPresenter = &recorder;
    // Permission and clock are the system's own.
    VorlixViewModel model(std::move(environment));
    QSignalSpy flashes(&recorder, &test::FlashRecorder::flashed);

    model.setChassisSlapEnabled(true);
    // Later than its limit, a run ends as an engine error.
    ASSERT_TRUE(test::waitUntil(
        [&] { return model.chassisSlapStatus.get() == VorlixChassisSlapDetector::listeningText; },
        std::chrono::duration_cast<std::chrono::milliseconds>(VorlixChassisSlapDetector::answerLimit)
            .count()))
        << model.chassisSlapStatus.get().toStdString();
    // An idle null sink's monitor starts delivering only after a second or two;
    // the knock must not be played before the tap has had a few buffers.
    ASSERT_TRUE(test::waitUntil([&] { return capturedFrames->load() >= 8 * 512; }, 15000));
    test::spinEventLoop(100);
    EXPECT_EQ(chassisSlapFlashes(flashes), 0);

    ASSERT_TRUE(test::playIntoDefaultSink(knock()));
    EXPECT_TRUE(test::waitUntil([&] { return chassisSlapFlashes(flashes) >= 1; }, 5000));
    test::spinEventLoop(800);
    EXPECT_EQ(chassisSlapFlashes(flashes), 1);
    ASSERT_TRUE(model.isAudioGraphBuilt());
    EXPECT_EQ(model.audioNodes().padPlayers[0]->queuedItemCount(), 1);
    EXPECT_EQ(model.chassisSlapStatus.get(), VorlixChassisSlapDetector::listeningText);
    EXPECT_TRUE(model.chassisSlapEnabled);

    model.setChassisSlapEnabled(false);
    // Closed off the main thread, at once.
    EXPECT_TRUE(test::waitUntil([] { return UnjoinedWork::unfinished() == 0; }, 1000));
    const long long stoppedAt = capturedFrames->load();
    test::spinEventLoop(200);
    EXPECT_EQ(capturedFrames->load(), stoppedAt); // the input is closed
}
