// The output's health on the private sound server: underruns are counted as they
// happen, repeated ones grow the buffering and clean play brings it back down, the latency
// is what the stream reports, a stream the server ends no longer counts as running, and the
// system output opens such a stream again.
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/devices/PulseOutputDevice.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"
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
    explicit PlayingEngine(std::unique_ptr<AudioDevice> device = makeSystemOutputDevice())
        : engine(std::move(device)), tone(std::make_shared<StallingTone>()) {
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

// The server drops every playback stream, as when a device goes or the user kills it.
void endEveryPlaybackStream() {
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
}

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
// On the server: grown by stalls, the buffering comes back down to where it started after
// clean play (here half a second of it, for the test's sake), and the stream plays on. Six
// blocks of 256 ahead, a busy test machine seldom breaks the clean play with stalls of its own.
TEST(OutputHealth, AfterCleanPlayTheStreamKeepsLessAheadAgain) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    PlayingEngine desk(std::make_unique<PulseOutputDevice>(256, 6, std::chrono::milliseconds(500)));
    ASSERT_TRUE(desk.start());
    const int starting = desk.engine.device().health().bufferFrames;
    for (int stall = 0; stall < 2; ++stall) {
        desk.tone->stallNextBlock(std::chrono::milliseconds(150));
        QThread::msleep(300);
    }
    ASSERT_TRUE(
        vorlix::test::waitUntil([&] { return desk.engine.device().health().bufferFrames > starting; }, 3000));
    ASSERT_TRUE(vorlix::test::waitUntil(
        [&] { return desk.engine.device().health().bufferFrames == starting; }, 30000))
        << "still " << desk.engine.device().health().bufferFrames << " frames ahead";
    EXPECT_TRUE(desk.engine.device().health().running);
}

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

// One step down undoes one step of sparse growth, and never goes below the buffering the
// stream started with.
TEST(OutputHealth, RelaxingStepsBackDownTheLadderOfSparseGrowthToTheStart) {
    constexpr int kCeiling = PulseOutputDevice::kMaximumBufferFrames;
    for (const int block : {64, 128, 256, 512}) {
        const int starting = 3 * block;
        for (int buffer = starting; buffer < kCeiling;) {
            const int grown = PulseOutputDevice::grownBufferFrames(buffer, block, false);
            if (grown < kCeiling) {
                EXPECT_EQ(PulseOutputDevice::relaxedBufferFrames(grown, block, starting), buffer)
                    << grown << " frames in blocks of " << block;
            }
            buffer = grown;
        }
    }
    struct Case {
        int buffer;
        int block;
        int starting;
        int relaxed;
    };
    for (const Case& c : {Case{2048, 256, 768, 1792}, Case{kCeiling, 256, 768, 6656},
                          Case{1536, 256, 768, 1280}, Case{1024, 256, 768, 768}, Case{1024, 256, 1024, 1024},
                          Case{768, 256, 768, 768}, Case{896, 256, 768, 768}, Case{512, 256, 768, 512}}) {
        EXPECT_EQ(PulseOutputDevice::relaxedBufferFrames(c.buffer, c.block, c.starting), c.relaxed)
            << c.buffer << " frames in blocks of " << c.block << ", started at " << c.starting;
    }
}

// The clock of relaxing, moved by hand: two minutes of clean play after the last stall or
// step, one step at a time, down to where it started and no further.
TEST(OutputHealth, CleanPlayStepsTheBufferingDownOneStepPerTwoMinutes) {
    using namespace std::chrono_literals;
    using Growth = PulseOutputDevice::BufferGrowth;
    ASSERT_EQ(PulseOutputDevice::kCleanPlayBeforeRelaxing, 120s);
    const Growth::TimePoint start = std::chrono::steady_clock::now();
    enum Kind { stall, look };
    struct Event {
        std::chrono::milliseconds at;
        Kind kind;
        int buffer; // after the event
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const std::vector<Case> cases = {
        {"nothing grew", {{0ms, look, 768}, {600000ms, look, 768}}},
        {"two minutes after the growth",
         {{0ms, stall, 768}, {20000ms, stall, 1024}, {139999ms, look, 1024}, {140000ms, look, 768}}},
        {"a stall that grows nothing starts the two minutes again",
         {{0ms, stall, 768},
          {20000ms, stall, 1024},
          {100000ms, stall, 1024},
          {140000ms, look, 1024},
          {219999ms, look, 1024},
          {220000ms, look, 768}}},
        {"one step per two minutes, never below the start",
         {{0ms, stall, 768},
          {1000ms, stall, 1536},
          {121000ms, look, 1280},
          {200000ms, look, 1280},
          {241000ms, look, 1024},
          {361000ms, look, 768},
          {900000ms, look, 768}}},
        {"grown again after stepping down",
         {{0ms, stall, 768},
          {1000ms, stall, 1536},
          {121000ms, look, 1280},
          {130000ms, stall, 1280},
          {131000ms, stall, 2560},
          {250000ms, look, 2560},
          {251000ms, look, 2048}}},
    };
    for (const Case& c : cases) {
        Growth growth;
        int buffer = 768;
        for (const Event& event : c.events) {
            buffer = event.kind == stall ? growth.afterUnderrun(start + event.at, buffer, 256)
                                         : growth.afterCleanPlay(start + event.at, buffer, 256, 768);
            EXPECT_EQ(buffer, event.buffer) << c.name << ", at " << event.at.count() << " ms";
        }
    }
    // The device's timer fires when the next step is due.
    Growth growth;
    growth.afterUnderrun(start, 768, 256);
    growth.afterUnderrun(start + 20s, 768, 256);
    EXPECT_EQ(growth.relaxDueAt(), start + 140s);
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
    PlayingEngine desk(std::make_unique<PulseOutputDevice>());
    ASSERT_TRUE(desk.start());
    ASSERT_TRUE(desk.engine.isRunning());
    endEveryPlaybackStream();
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return !desk.engine.isRunning(); }, 3000));
    const DeviceHealth health = desk.engine.device().health();
    EXPECT_FALSE(health.running);
    EXPECT_FALSE(health.error.isEmpty());
}

// The system output offers a stream the server ended to the server again, rendering on
// meanwhile, and is heard again; the underruns of the first stream still count.
TEST(OutputHealth, TheSystemOutputOpensAStreamTheServerEndedAgain) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    PlayingEngine desk;
    ASSERT_TRUE(desk.start());
    // Stalls far enough apart to be told apart, more than a new stream runs short of in its
    // first moments.
    for (int stall = 0; stall < 3; ++stall) {
        desk.tone->stallNextBlock(std::chrono::milliseconds(150));
        QThread::msleep(400);
    }
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return desk.engine.device().health().underruns >= 3; }, 3000));
    const DeviceHealth before = desk.engine.device().health();
    ASSERT_TRUE(before.running);
    EXPECT_EQ(before.reconnects, 0u);
    endEveryPlaybackStream();
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return desk.engine.device().health().reconnects == 1; }, 3000))
        << "the stream was not opened again";
    EXPECT_TRUE(desk.engine.isRunning()) << "the graph stopped rendering";
    const DeviceHealth after = desk.engine.device().health();
    EXPECT_TRUE(after.running);
    EXPECT_FALSE(after.reconnecting);
    EXPECT_TRUE(after.error.isEmpty());
    EXPECT_GE(after.underruns, before.underruns) << "underruns count every stream since the start";

    vorlix::test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    QThread::msleep(600);
    const AudioBuffer heard = recorder.stop();
    ASSERT_GT(heard.frameCount(), 8192);
    EXPECT_NEAR(vorlix::test::toneAmplitude(heard.channel(0) + (heard.frameCount() - 8192), 8192, 330.0), 0.2,
                0.02);
}
