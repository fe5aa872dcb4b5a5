#include "support/AudioServer.h"
#include "support/TestSupport.h"
#include "support/ThreadLimit.h"

#include "audio/devices/PulseOutputDevice.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"

#include "common/UnjoinedWork.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace vorlix::audio;

TEST(OutputDevice, AToneReachesTheSoundServerAtItsLevel) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    vorlix::test::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());

    AudioEngine engine(makeSystemOutputDevice());
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, *engine.mainMixer());
    QString error;
    ASSERT_TRUE(engine.start(&error)) << error.toStdString();
    auto tone = std::make_shared<AudioBuffer>(vorlix::test::makeSine(1000.0, 0.5f, 44100));
    player->scheduleBuffer(tone);
    player->setPan(-1.0f); // left only, so the channels are not swapped unnoticed
    ASSERT_TRUE(player->play());
    QThread::msleep(1300);
    engine.stop();

    const AudioBuffer recorded = recorder.stop();
    ASSERT_GT(recorded.frameCount(), 44100);
    // Find the loudest stretch and measure the tone there.
    const long start =
        vorlix::test::firstAbove(recorded.channel(0), static_cast<std::size_t>(recorded.frameCount()), 0.2f);
    ASSERT_GE(start, 0) << "no tone recorded";
    ASSERT_LT(start + 2048 + 8 * 4096, recorded.frameCount());
    // The level in the steadiest of several windows: a dropout of the sound server
    // in one window must not pass for a wrong level.
    double left = 0.0;
    double right = 0.0;
    for (int window = 0; window < 8; ++window) {
        const long offset = start + 2048 + window * 4096;
        left = std::max(left, vorlix::test::toneAmplitude(recorded.channel(0) + offset, 4096, 1000.0));
        right = std::max(right, vorlix::test::toneAmplitude(recorded.channel(1) + offset, 4096, 1000.0));
    }
    EXPECT_NEAR(left, 0.5, 0.02);
    EXPECT_LT(right, 0.01);
}

// Where no thread can be started for the output (the system's limit on threads reached) its
// start fails and says why, rather than waiting for a server that nothing would ever ask.
TEST(OutputDevice, AStartWithoutAThreadForItsOffersFailsAndSaysWhy) {
    SystemOutputDevice device;
    std::atomic<int> renders{0};
    bool started = true;
    QString reason;
    const bool confined = vorlix::test::runWhereNoThreadStarts(
        [&] { started = device.start([&](float* const*, int) { renders.fetch_add(1); }, &reason); });
    if (!confined) {
        GTEST_SKIP() << "this machine lets no thread of the test take an ordinary user's limits";
    }
    EXPECT_FALSE(started);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("No thread could be started"))) << reason.toStdString();
    EXPECT_FALSE(device.isRunning());
    device.stop();
    EXPECT_EQ(renders.load(), 0);
}

// With no sound server at all the output falls back through RtAudio's other systems and,
// when none takes the stream either, starts all the same, unheard and waiting for a server
// (as a desk started before it at a login): the graph's time goes on and its players
// complete, the health says what each system answered, and a stop ends the wait at once.
TEST(OutputDevice, WithNoSoundServerAtAllEverySystemIsTriedAndTheOutputWaitsUnheard) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    AudioEngine engine(makeSystemOutputDevice());
    auto player = std::make_shared<PlayerNode>();
    engine.attach(player);
    engine.connect(*player, *engine.mainMixer());
    {
        const vorlix::test::ScopedEnvironmentVariable noServer(
            "PULSE_SERVER", QByteArray("unix:/nonexistent/vorlix-no-sound-server"));
        QString error;
        ASSERT_TRUE(engine.start(&error)) << "no server yet is no failure: " << error.toStdString();
        ASSERT_TRUE(vorlix::test::waitUntil([&] { return !engine.device().health().starting; }, 10000));
        if (engine.device().health().running) {
            engine.stop();
            GTEST_SKIP() << "a sound card of this machine took the stream without a sound server";
        }
        EXPECT_TRUE(engine.isRunning()) << "the graph renders unheard";
        bool completed = false;
        ASSERT_TRUE(player->scheduleBuffer(
            std::make_shared<AudioBuffer>(vorlix::test::makeSine(1000.0, 0.5f, 4410)),
            [&completed](CompletionReason reason) { completed = reason == CompletionReason::Consumed; }));
        ASSERT_TRUE(player->play());
        // A tenth of a second of sound, completed on the graph's time.
        EXPECT_TRUE(vorlix::test::waitUntil([&] { return completed; }, 1000))
            << "the buffer never played out";
        // Offered again and again meanwhile, with no answer.
        const FrameCount rendered = engine.renderedFrames();
        // A second of the graph's time in about a second, a step of the unheard clock late at most.
        ASSERT_TRUE(vorlix::test::waitUntil([&] { return engine.renderedFrames() > rendered + 44100; },
                                            1000 + 2 * SystemOutputDevice::kUnheardStep.count() + 250));
        const DeviceHealth health = engine.device().health();
        EXPECT_FALSE(health.running);
        EXPECT_TRUE(health.waitingForServer);
        EXPECT_FALSE(health.reconnecting) << "nothing was lost";
        EXPECT_TRUE(health.error.startsWith(QStringLiteral("The audio output could not be opened (pulse: ")))
            << health.error.toStdString();
        EXPECT_TRUE(health.error.contains(QStringLiteral("; alsa: "))) << health.error.toStdString();
        // At once: the thread ends, it is not let go.
        const auto stopping = std::chrono::steady_clock::now();
        engine.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, SystemOutputDevice::kWatcherEndLimit);
        EXPECT_FALSE(engine.isRunning());
        EXPECT_FALSE(engine.device().health().waitingForServer);
    }
    QString error;
    ASSERT_TRUE(engine.start(&error)) << error.toStdString();
    // A server that answers takes the first offer.
    EXPECT_TRUE(vorlix::test::waitUntil([&] { return engine.device().health().running; },
                                        SystemOutputDevice::kFirstAnswerLimit.count() + 250));
    const DeviceHealth health = engine.device().health();
    EXPECT_FALSE(health.waitingForServer);
    EXPECT_TRUE(player->play());
}

// A stop returns within a second whatever the output's thread is doing, and the graph's render
// is never called once it has returned, though the stream that thread opened goes on calling:
// - No sound server answers the desk's own client, so ALSA is tried, and ALSA's default device
//   is the server plugin of a server that hangs (the private one, stopped): the first offer
//   waits inside ALSA as long as the server does, and the stop lets it go. Once the server
//   goes on, the offer opens its stream after all.
// - A stream plays on the server, and its thread is held as it goes to close it: the stop lets
//   it go with the stream playing.
// Either stream is held open after the stop until it has called for the graph again and again.
TEST(OutputDevice, AStopReturnsWhateverTheOutputsThreadDoesAndNothingRendersAfterIt) {
    using namespace std::chrono;
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    enum class Moment { offerInsideAlsa, playing };
    struct Case {
        const char* name;
        Moment moment;
    };
    // A stream's calls after the stop before its thread may close it: a few blocks' time.
    constexpr std::uint64_t kCallsAfterStop = 20;
    for (const Case& c :
         {Case{"the first offer inside ALSA's default device, its server stopped", Moment::offerInsideAlsa},
          Case{"a stream playing on the server", Moment::playing}}) {
        SCOPED_TRACE(c.name);
        const vorlix::UnjoinedWork::Tally work;
        vorlix::test::AudioServerGoesOnAfterwards serverGoesOn;
        QTemporaryDir folder;
        std::optional<vorlix::test::ScopedEnvironmentVariable> alsa;
        std::optional<vorlix::test::ScopedEnvironmentVariable> noServer;
        if (c.moment == Moment::offerInsideAlsa) {
            const QString configuration = folder.filePath(QStringLiteral("asound.conf"));
            ASSERT_TRUE(vorlix::test::writeAlsaConfigurationOnAudioServer(configuration));
            alsa.emplace("ALSA_CONFIG_PATH", configuration.toLocal8Bit());
            noServer.emplace("PULSE_SERVER", QByteArray("unix:/nonexistent/vorlix-no-sound-server"));
            ASSERT_TRUE(vorlix::test::stopAudioServer());
        }

        // Shared with the device's thread, which the stop lets go.
        struct Renders {
            std::atomic<bool> stopped{false};
            std::atomic<int> beforeStop{0};
            std::atomic<int> afterStop{0};
            std::atomic<std::uint64_t> callsWhileHeld{0};
            std::atomic<bool> closing{false};
        };
        auto renders = std::make_shared<Renders>();
        const auto holdOpen = [renders](const std::atomic<std::uint64_t>& callsAfterStop) {
            const auto limit = steady_clock::now() + seconds(5);
            while (callsAfterStop.load() < kCallsAfterStop && renders->afterStop.load() == 0 &&
                   steady_clock::now() < limit) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            renders->callsWhileHeld = callsAfterStop.load();
            renders->closing = true;
        };
        auto device = std::make_unique<SystemOutputDevice>(holdOpen);
        const int waitingBefore = vorlix::test::connectionsWaitingOnAudioServer();
        ASSERT_GE(waitingBefore, 0) << "the server's socket cannot be read";
        ASSERT_TRUE(device->start(
            [renders](float* const* output, int frames) {
                ++(renders->stopped.load() ? renders->afterStop : renders->beforeStop);
                std::fill_n(output[0], frames, 0.0f);
                std::fill_n(output[1], frames, 0.0f);
            },
            nullptr));
        if (c.moment == Moment::offerInsideAlsa) {
            // Refused at once on the address it is given, the first offer goes on into ALSA,
            // whose default device reaches the stopped server and waits for its answer.
            ASSERT_TRUE(vorlix::test::waitUntil(
                [&] { return vorlix::test::connectionsWaitingOnAudioServer() > waitingBefore; }, 5000));
            ASSERT_TRUE(device->health().starting);
        } else {
            ASSERT_TRUE(vorlix::test::waitUntil(
                [&] { return device->health().running && renders->beforeStop.load() > 0; }, 5000))
                << device->health().error.toStdString();
        }

        std::future<void> stopping = std::async(std::launch::async, [&] {
            device->stop();
            renders->stopped = true;
        });
        EXPECT_EQ(stopping.wait_for(seconds(1)), std::future_status::ready)
            << "the stop waits for the thread";
        ASSERT_TRUE(vorlix::test::continueAudioServer());
        stopping.wait();
        EXPECT_FALSE(device->isRunning());
        // The thread let go opens its stream now, if it had none, and goes to close it.
        EXPECT_TRUE(vorlix::test::waitUntil([&] { return renders->closing.load(); }, 10000));
        EXPECT_GE(renders->callsWhileHeld.load(), kCallsAfterStop) << "no stream called after the stop";
        EXPECT_TRUE(vorlix::test::waitUntil([&] { return work.unfinished() == 0; }, 5000));
        EXPECT_EQ(renders->afterStop.load(), 0);
        device.reset();
    }
}

// A server that answers later than the first offer's limit and sooner than the connect limit
// of the offers after it: the first offer gives up on it at its limit, whereupon the output
// counts as waiting for a server, while a later offer waits and the server takes its stream.
TEST(OutputDevice, AServerThatAnswersBetweenTheTwoLimitsIsGivenUpOnOnlyByTheFirstOffer) {
    using namespace std::chrono;
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    ASSERT_EQ(SystemOutputDevice::kFirstAnswerLimit, seconds(1));
    ASSERT_EQ(PulseOutputDevice::kConnectTimeout, seconds(5));
    constexpr milliseconds kHeld{1500};
    static_assert(SystemOutputDevice::kFirstAnswerLimit < kHeld &&
                  kHeld < PulseOutputDevice::kConnectTimeout);
    // How late a device may see the server's answer, or its own limit.
    constexpr milliseconds kLateness{300};
    struct Case {
        const char* name;
        milliseconds limit;
        bool taken;
    };
    for (const Case& c : {Case{"the first offer", SystemOutputDevice::kFirstAnswerLimit, false},
                          Case{"a later offer", PulseOutputDevice::kConnectTimeout, true}}) {
        SCOPED_TRACE(c.name);
        vorlix::test::AudioServerGoesOnAfterwards serverGoesOn;
        ASSERT_TRUE(vorlix::test::stopAudioServer());
        PulseOutputDevice device;
        const auto offered = steady_clock::now();
        std::future<bool> offer = std::async(std::launch::async, [&] {
            return device.start(
                [](float* const* output, int frames) {
                    std::fill_n(output[0], frames, 0.0f);
                    std::fill_n(output[1], frames, 0.0f);
                },
                nullptr, nullptr, c.limit);
        });
        const bool answeredWhileHeld = offer.wait_for(kHeld) == std::future_status::ready;
        ASSERT_TRUE(vorlix::test::continueAudioServer());
        const bool taken = offer.get();
        const auto took = duration_cast<milliseconds>(steady_clock::now() - offered);
        EXPECT_EQ(taken, c.taken) << device.failureReason().toStdString();
        EXPECT_EQ(answeredWhileHeld, !c.taken);
        const milliseconds expected = c.taken ? kHeld : c.limit;
        EXPECT_GE(took, expected);
        EXPECT_LT(took, expected + kLateness);
        if (!c.taken) {
            EXPECT_FALSE(device.foundNoServer()) << "a server that does not answer is there";
        }
        device.stop();
    }
}
