// What the model makes of its output's health: the engine counts as stopped once the
// stream failed, and underruns are logged as one line at most every ten seconds.
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ModelFixture.h"

#include "audio/devices/AudioDevice.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorlix;

namespace {

// An output whose health the test sets.
class ScriptedOutput final : public audio::AudioDevice {
  public:
    explicit ScriptedOutput(std::shared_ptr<audio::DeviceHealth> health) : health_(std::move(health)) {}
    bool start(RenderFunction, QString*) override {
        health_->running = true;
        return true;
    }
    void stop() override { health_->running = false; }
    bool isRunning() const override { return health_->running; }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return 256; }
    audio::DeviceHealth health() const override { return *health_; }

  private:
    std::shared_ptr<audio::DeviceHealth> health_;
};

} // namespace

TEST(ModelOutputHealth, UnderrunsAreLoggedAsOneLineAtMostEveryTenSecondsAndAFailedStreamStopsTheEngine) {
    auto health = std::make_shared<audio::DeviceHealth>();
    test::ModelFixture desk(256, [&](VorlixViewModel::Environment& environment) {
        environment.makeOutputDevice = [health] { return std::make_unique<ScriptedOutput>(health); };
    });
    VorlixViewModel& model = *desk.model;
    test::LogCapture log("vorlix.audio");
    model.prepareAudioEngineIfNeeded();
    ASSERT_TRUE(model.isAudioEngineRunning());
    health->bufferFrames = 768;
    health->outputLatencySeconds = 0.0203;
    desk.clock->advance(2.0);
    EXPECT_TRUE(log.lines().isEmpty()) << "nothing to report";

    health->underruns = 3;
    desk.clock->advance(1.0);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().back(),
              QStringLiteral("Vorlix: audio output underruns: 3 more, 3 in all; buffer now "
                             "768 frames, output latency 20.3 ms"));
    // More within ten seconds of that line wait for the next one, which sums them up.
    health->underruns = 9;
    health->bufferFrames = 1536;
    desk.clock->advance(5.0);
    EXPECT_EQ(log.lines().size(), 1);
    health->underruns = 10;
    desk.clock->advance(5.5);
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(
        log.lines().back().startsWith(QStringLiteral("Vorlix: audio output underruns: 7 more, 10 in all; "
                                                     "buffer now 1536 frames")))
        << log.lines().back().toStdString();
    EXPECT_EQ(model.outputHealth().underruns, 10u);

    // The server ends the stream: the engine no longer counts as running, and it says why once.
    health->running = false;
    health->error = QStringLiteral("The sound server ended the output stream (Entity killed).");
    EXPECT_FALSE(model.isAudioEngineRunning());
    desk.clock->advance(3.0);
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_EQ(log.lines().back(), QStringLiteral("Vorlix: audio output stopped: The sound server ended the "
                                                 "output stream (Entity killed)."));
}
