// The desk through the real sound server: the private PulseAudio null sink that
// the test command starts is the default output, and its monitor the default input.
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixViewModel.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using namespace vorlix;
using Clock = std::chrono::steady_clock;

namespace {

// Records the default input, noting when each block arrived.
class TimedRecorder {
  public:
    TimedRecorder() : device_(audio::makeSystemCaptureDevice()) {
        samples_.reserve(44100 * 20);
        blocks_.reserve(44100 * 20 / 64);
    }
    ~TimedRecorder() { device_->stop(); }

    bool start() {
        QString error;
        return device_->start(
            [this](const float* const* input, int, int frames) {
                std::lock_guard lock(mutex_);
                samples_.insert(samples_.end(), input[0], input[0] + frames);
                blocks_.push_back({Clock::now(), samples_.size()});
            },
            &error);
    }
    std::size_t recordedFrames() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    // The samples from `since` on, with the time each was delivered.
    struct Take {
        std::vector<float> samples;
        std::vector<Clock::time_point> arrival;
    };
    Take since(std::size_t start) {
        std::lock_guard lock(mutex_);
        Take take;
        for (std::size_t i = start; i < samples_.size(); ++i) {
            take.samples.push_back(samples_[i]);
        }
        std::size_t blockStart = 0;
        for (const Block& block : blocks_) {
            for (std::size_t i = blockStart; i < block.end; ++i) {
                if (i >= start) {
                    take.arrival.push_back(block.time);
                }
            }
            blockStart = block.end;
        }
        return take;
    }

  private:
    struct Block {
        Clock::time_point time;
        std::size_t end;
    };
    std::unique_ptr<audio::CaptureDevice> device_;
    std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Block> blocks_;
};

double highBandEnergyAfter(TimedRecorder& recorder, std::size_t from) {
    const auto take = recorder.since(from);
    double energy = 0.0;
    for (std::size_t start = 0; start + 4096 <= take.samples.size(); start += 4096) {
        energy += vorlix::test::bandEnergy(take.samples.data() + start, 4096, 4000.0, 12000.0);
    }
    return energy;
}

} // namespace

TEST(DeskSound, AKickLeavesTheSoundServerWithin50MillisecondsAndTheFilterCutsTheSnare) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    TimedRecorder recorder;
    ASSERT_TRUE(recorder.start());
    // A new record stream of the sound server delivers after a moment.
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return recorder.recordedFrames() > 4410; }, 10000));

    QTemporaryDir documents;
    VorlixViewModel::Environment environment = VorlixViewModel::Environment::system();
    environment.documentsFolder = documents.path();
    VorlixViewModel model(environment);
    model.prepareAudioEngineIfNeeded();
    ASSERT_TRUE(model.audioNodes().engine->isRunning());
    // Let the output stream settle as well.
    ASSERT_TRUE(
        vorlix::test::waitUntil([&] { return model.audioNodes().engine->renderedFrames() > 44100; }, 10000));
    vorlix::test::spinEventLoop(300);

    const std::size_t before = recorder.recordedFrames();
    const auto triggered = Clock::now();
    model.triggerPad(0, false);
    vorlix::test::spinEventLoop(600);
    const auto take = recorder.since(before);
    // Nothing else plays, so the first clearly audible sample is the hit; it must be
    // the kick: most of its energy lies between 50 and 110 Hz.
    const long onset = vorlix::test::firstAbove(take.samples.data(), take.samples.size(), 0.05f);
    ASSERT_GE(onset, 0) << "no kick recorded";
    ASSERT_LT(static_cast<std::size_t>(onset) + 4096, take.samples.size());
    const float* hit = take.samples.data() + onset;
    const double kickBand = vorlix::test::bandEnergy(hit, 4096, 50.0, 110.0);
    EXPECT_GT(kickBand, 0.5 * vorlix::test::bandEnergy(hit, 4096, 20.0, 20000.0));
    // Arrival of the block holding the onset, less the frames after it in that block,
    // is an upper bound of when the kick reached the sink.
    const auto latency =
        std::chrono::duration<double, std::milli>(take.arrival[static_cast<std::size_t>(onset)] - triggered);
    EXPECT_LT(latency.count(), 50.0) << "kick heard " << latency.count() << " ms after the trigger";

    // The snare's high band, open and then with the low-pass at 1 kHz.
    vorlix::test::spinEventLoop(300);
    const std::size_t open = recorder.recordedFrames();
    model.triggerPad(1, false);
    vorlix::test::spinEventLoop(500);
    const double openEnergy = highBandEnergyAfter(recorder, open);
    model.filterCutoff = 0.05;
    model.applyMixLevels();
    vorlix::test::spinEventLoop(300);
    const std::size_t closed = recorder.recordedFrames();
    model.triggerPad(1, false);
    vorlix::test::spinEventLoop(500);
    const double closedEnergy = highBandEnergyAfter(recorder, closed);
    ASSERT_GT(openEnergy, 0.0);
    EXPECT_LT(closedEnergy, openEnergy * 0.01) << "open " << openEnergy << " closed " << closedEnergy;
}
