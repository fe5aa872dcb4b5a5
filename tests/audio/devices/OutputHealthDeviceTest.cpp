// The output's health on the private sound server: underruns are counted as they
// happen, repeated ones grow the buffering, the latency is what the stream reports, and
// a stream the server ends no longer counts as running.
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/devices/PulseOutputDevice.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/graph/AudioEngine.h"
#include "audio/graph/RenderPlan.h"
#include "audio/nodes/MixerNode.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace vorlix::audio;

namespace {

// A tone whose render can be held up once, as a render thread that stalls would be.
class StallingTone final : public AudioNode {
  public:
    void stallNextBlock(std::chrono::milliseconds duration) { stall_.store(duration.count()); }
    int maximumInputBuses() const override { return 0; }

  protected:
    void render(const NodeInputs&, float* const* output, int frames) noexcept override {
        if (const long stall = stall_.exchange(0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        }
        for (int i = 0; i < frames; ++i, ++frame_) {
            output[0][i] = output[1][i] =
                0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 330.0 * frame_ / 44100.0));
        }
    }

  private:
    std::atomic<long> stall_{0};
    long frame_ = 0;
};

struct PlayingEngine {
    PlayingEngine() : engine(makeSystemOutputDevice()), tone(std::make_shared<StallingTone>()) {
        engine.attach(tone);
        engine.connect(*tone, *engine.mainMixer());
    }
    // Started and past the null sink's own start, which may take its time.
    bool start() {
        return engine.start() &&
               vorlix::test::waitUntil([&] { return engine.renderedFrames() > 44100; }, 10000);
    }
    AudioEngine engine;
    std::shared_ptr<StallingTone> tone;
};

} // namespace

TEST(OutputHealth, AStalledRenderIsCountedAndRepeatedUnderrunsGrowTheBuffering) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    PlayingEngine desk;
    ASSERT_TRUE(desk.start());
    const DeviceHealth before = desk.engine.device().health();
    EXPECT_TRUE(before.running);
    EXPECT_GT(before.outputLatencySeconds, 256.0 / 44100.0);
    EXPECT_LT(before.outputLatencySeconds, 0.1);
    ASSERT_GT(before.bufferFrames, 0);

    desk.tone->stallNextBlock(std::chrono::milliseconds(150));
    ASSERT_TRUE(vorlix::test::waitUntil(
        [&] { return desk.engine.device().health().underruns > before.underruns; }, 3000))
        << "a render stalled for 150 ms was not counted";

    // Underruns that keep coming: the stream keeps more ahead, and says so.
    for (int stall = 0; stall < 3; ++stall) {
        QThread::msleep(300);
        desk.tone->stallNextBlock(std::chrono::milliseconds(150));
    }
    // Close together: twice as much.
    ASSERT_TRUE(vorlix::test::waitUntil(
        [&] { return desk.engine.device().health().bufferFrames >= 2 * before.bufferFrames; }, 3000));
    QThread::msleep(300);
    const DeviceHealth after = desk.engine.device().health();
    EXPECT_GE(after.underruns, before.underruns + 3);
    EXPECT_GT(after.outputLatencySeconds, before.outputLatencySeconds);
    EXPECT_TRUE(after.running);
}

// Sparse underruns grow the buffering in small steps, each being latency the player
// feels; underruns close together double it.
TEST(OutputHealth, BufferingGrowsByABlockOrAQuarterOrDoublesAfterABurstUpToItsCeiling) {
    struct Case {
        int buffer;
        int block;
        bool burst;
        int grown;
    };
    constexpr int kCeiling = PulseOutputDevice::kMaximumBufferFrames;
    for (const Case& c :
         {Case{768, 256, false, 1024}, Case{1024, 256, false, 1280}, Case{1792, 256, false, 2048},
          Case{2048, 256, false, 2560}, Case{4096, 256, false, 5120}, Case{384, 128, false, 512},
          Case{256, 256, false, 512}, Case{768, 256, true, 1536}, Case{3072, 256, true, 6144},
          Case{kCeiling - 100, 256, false, kCeiling}, Case{5000, 256, true, kCeiling},
          Case{kCeiling, 256, true, kCeiling}}) {
        EXPECT_EQ(PulseOutputDevice::grownBufferFrames(c.buffer, c.block, c.burst), c.grown)
            << c.buffer << " frames in blocks of " << c.block << (c.burst ? " after a burst" : "");
    }
}

// Underruns as they come: one stall however often reported, stalls far apart, close
// together, and a growth that starts the count again.
TEST(OutputHealth, RepeatedStallsGrowTheBufferingOneStallDoesNot) {
    using namespace std::chrono_literals;
    using Growth = PulseOutputDevice::BufferGrowth;
    const Growth::TimePoint start = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> underruns;
        int buffer;
    };
    const std::vector<Case> cases = {
        {"one underrun", {0ms}, 768},
        {"one stall reported three times", {0ms, 5ms, 120ms}, 768},
        {"two stalls twenty seconds apart", {0ms, 20000ms}, 1024},
        {"two stalls a second apart", {0ms, 1000ms}, 1536},
        {"two stalls further apart than a minute", {0ms, 61000ms}, 768},
        {"a stall reported twice, then another", {0ms, 10ms, 30000ms}, 1024},
        {"three stalls: the third starts the count again", {0ms, 20000ms, 40000ms}, 1024},
        {"four stalls far apart", {0ms, 20000ms, 40000ms, 59000ms}, 1280},
    };
    for (const Case& c : cases) {
        Growth growth;
        int buffer = 768;
        for (const auto at : c.underruns) {
            buffer = growth.afterUnderrun(start + at, buffer, 256);
        }
        EXPECT_EQ(buffer, c.buffer) << c.name;
    }
}

TEST(OutputHealth, AStreamTheServerEndsIsNoLongerRunning) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    PlayingEngine desk;
    ASSERT_TRUE(desk.start());
    ASSERT_TRUE(desk.engine.isRunning());
    // The server drops every playback stream, as when a device goes or the user kills it.
    QProcess list;
    list.start(QStringLiteral("pactl"),
               {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    ASSERT_TRUE(list.waitForFinished(5000));
    const QStringList lines =
        QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("pacmd"), {QStringLiteral("kill-sink-input"),
                                                              line.section(QLatin1Char('\t'), 0, 0)}),
                  0);
    }
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return !desk.engine.isRunning(); }, 3000));
    const DeviceHealth health = desk.engine.device().health();
    EXPECT_FALSE(health.running);
    EXPECT_FALSE(health.error.isEmpty());
}
