/*
 * Checks capture from a PulseAudio source against a private server that the test command starts.
 * The first test looks up the default sink's monitor and starts a device on it. It then plays a
 * tone into the left channel only and checks three things: the captured left channel carries the
 * tone at its level, the right stays near silent, and nothing arrives after stop(). The second
 * test shows that a source that does not exist makes start() fail with a text. The third breaks
 * the server under a running capture, either by killing it or by stopping it, and checks how the
 * device ends, how its stop behaves and how a later start fails. Recording gathers what the reader
 * thread delivers, under its own mutex, so the test thread can read it.
 */
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/devices/PulseSourceCaptureDevice.h"
#include "audio/devices/SinkMonitorLookup.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace vorlix::audio;

namespace {

// What a capture function received, from the device's reader thread.
struct Recording {
    // The returned function holds this Recording by pointer, so the Recording must outlive every
    // call the device may make. It copies only channels 0 and 1, frames samples each, and notes
    // the channel count of every call so the test can check that each delivery was stereo.
    CaptureDevice::CaptureFunction function() {
        return [this](const float* const* input, int channels, int frames) {
            std::lock_guard guard(lock);
            channelCounts.push_back(channels);
            left.insert(left.end(), input[0], input[0] + frames);
            right.insert(right.end(), input[1], input[1] + frames);
        };
    }
    // Counts frames on the left channel; each call grows both channels by the same amount.
    std::size_t frames() {
        std::lock_guard guard(lock);
        return left.size();
    }

    // Guards all three vectors: the capture function writes to them from the reader thread while
    // the test reads them from its own thread.
    std::mutex lock;
    std::vector<int> channelCounts;
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace

TEST(PulseSourceCaptureDevice, RecordsWhatIsPlayedIntoTheDefaultSinkChannelByChannel) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    const SinkMonitorLookup lookup = lookUpDefaultSinkMonitor(QStringLiteral("pactl"));
    ASSERT_EQ(lookup.outcome, SinkMonitorLookup::Outcome::Found) << lookup.errorText.toStdString();
    EXPECT_EQ(lookup.monitor.sinkName, QStringLiteral("vorlix_test"));
    EXPECT_EQ(lookup.monitor.sourceName, QStringLiteral("vorlix_test.monitor"));

    PulseSourceCaptureDevice device(lookup.monitor.sourceName);
    EXPECT_EQ(device.channelCount(), 2);
    Recording recording;
    QString error;
    ASSERT_TRUE(device.start(recording.function(), &error)) << error.toStdString();
    EXPECT_TRUE(device.isRunning());
    // A new record stream takes a moment before it delivers.
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return recording.frames() > 0; }, 8000));

    // A tone on the left channel only, so swapped or mixed channels show.
    AudioBuffer tone = vorlix::test::makeSine(1000.0, 0.5f, 3 * 44100);
    std::fill_n(tone.channel(1), tone.frameCount(), 0.0f);
    vorlix::test::BackgroundSinkPlayback playback;
    ASSERT_TRUE(playback.start(tone));
    const auto toneArrived = [&] {
        std::lock_guard guard(recording.lock);
        return vorlix::test::firstAbove(recording.left.data(), recording.left.size(), 0.3f) >= 0;
    };
    ASSERT_TRUE(vorlix::test::waitUntil(toneArrived, 8000)) << "the tone never reached the capture";
    // Lets frames pile up after the onset. If the capture runs at 44100 frames per second, 800 ms
    // is about 35280 frames, more than the 2048 skipped plus 16384 measured that the checks below
    // need.
    QThread::msleep(800);
    device.stop();
    EXPECT_FALSE(device.isRunning());
    // Any growth during the next 100 ms would mean the reader thread still called the function
    // after stop() returned.
    const std::size_t framesAtStop = recording.frames();
    QThread::msleep(100);
    EXPECT_EQ(recording.frames(), framesAtStop) << "the device delivered after stop()";

    // Held to the end of the test; the device is stopped, so only this thread touches the vectors
    // now.
    std::lock_guard guard(recording.lock);
    for (int channels : recording.channelCounts) {
        ASSERT_EQ(channels, 2);
    }
    const long start = vorlix::test::firstAbove(recording.left.data(), recording.left.size(), 0.3f);
    // The measured window starts 2048 frames after the first sample above 0.3, past the onset, and
    // spans 16384 frames; all of it must lie inside what was captured.
    ASSERT_LT(static_cast<std::size_t>(start) + 2048 + 16384, recording.left.size());
    const float* left = recording.left.data() + start + 2048;
    const float* right = recording.right.data() + start + 2048;
    // Left carries the 1000 Hz tone at its played amplitude of 0.5 within 0.02 and right has
    // almost none, so the channels were neither swapped nor mixed.
    EXPECT_NEAR(vorlix::test::toneAmplitude(left, 16384, 1000.0), 0.5, 0.02);
    EXPECT_LT(vorlix::test::toneAmplitude(right, 16384, 1000.0), 0.01);
}

TEST(PulseSourceCaptureDevice, AnUnknownSourceFailsWithTheServersReason) {
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    PulseSourceCaptureDevice device(QStringLiteral("vorlix_no_such_sink.monitor"));
    Recording recording;
    QString error;
    EXPECT_FALSE(device.start(recording.function(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(device.isRunning());
    device.stop(); // harmless on a device that never started
    EXPECT_EQ(recording.frames(), 0u);
}

// The server killed under a running capture ends its stream: the device stops by itself and
// says why. A server that hangs (stopped) holds neither the stop nor, beyond its limit, a start.
TEST(PulseSourceCaptureDevice, AServerThatGoesAwayEndsTheStreamAndOneThatHangsHoldsNoStop) {
    using namespace std::chrono;
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    enum class Fault { killed, stopped };
    struct Case {
        const char* name;
        Fault fault;
    };
    // Each case runs with its own guards, device and recording; SCOPED_TRACE names the case in any
    // failure.
    for (const Case& c : {Case{"killed", Fault::killed}, Case{"stopped", Fault::stopped}}) {
        SCOPED_TRACE(c.name);
        // Declared before the device, so these guards are destroyed after it at the end of each
        // pass.
        vorlix::test::AudioServerGoesOnAfterwards serverGoesOn;
        vorlix::test::AudioServerBackAfterwards serverBack;
        PulseSourceCaptureDevice device{QString()};
        Recording recording;
        QString error;
        ASSERT_TRUE(device.start(recording.function(), &error)) << error.toStdString();
        ASSERT_TRUE(vorlix::test::waitUntil([&] { return recording.frames() > 0; }, 8000));
        if (c.fault == Fault::killed) {
            ASSERT_TRUE(vorlix::test::killAudioServer());
            // The device notices the lost stream by itself within 2 seconds, with no stop() call.
            EXPECT_TRUE(vorlix::test::waitUntil([&] { return !device.isRunning(); }, 2000));
            EXPECT_TRUE(device.lostReason().startsWith(QStringLiteral("The sound server went away")))
                << device.lostReason().toStdString();
            PulseSourceCaptureDevice next{QString()};
            EXPECT_FALSE(next.start(recording.function(), &error));
            // With the server dead, a fresh start fails as noServer and foundNoServer reports that
            // no server was found.
            EXPECT_EQ(next.startFailure(), CaptureFailure::noServer) << error.toStdString();
            EXPECT_TRUE(next.foundNoServer());
            ASSERT_TRUE(vorlix::test::startAudioServer());
        } else {
            ASSERT_TRUE(vorlix::test::stopAudioServer());
            const auto stopping = steady_clock::now();
            // stop() must return within 500 ms even though the server no longer answers.
            device.stop();
            EXPECT_LT(steady_clock::now() - stopping, milliseconds(500)) << "the stop waited for the server";
            PulseSourceCaptureDevice next{QString()};
            const auto starting = steady_clock::now();
            EXPECT_FALSE(next.start(recording.function(), &error));
            const auto took = steady_clock::now() - starting;
            // A start against the stopped server fails no earlier than kConnectTimeout and less
            // than 2 seconds after it. It is still classed noServer, but foundNoServer stays false
            // because a server is there.
            EXPECT_GE(took, PulseSourceCaptureDevice::kConnectTimeout);
            EXPECT_LT(took, PulseSourceCaptureDevice::kConnectTimeout + seconds(2));
            EXPECT_EQ(next.startFailure(), CaptureFailure::noServer) << error.toStdString();
            EXPECT_FALSE(next.foundNoServer()) << "a server that does not answer is there";
            ASSERT_TRUE(vorlix::test::continueAudioServer());
        }
        // In the killed case this stops a device that already ended by itself; in either case the
        // device must end up not running.
        device.stop();
        EXPECT_FALSE(device.isRunning());
    }
}
