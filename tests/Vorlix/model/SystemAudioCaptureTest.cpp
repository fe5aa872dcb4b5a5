/*
 * Tests how the model captures system audio on Linux: it asks pactl for the default sink's monitor
 * source, opens that source, replays the captured buffers through the import chain, and stops.
 * CaptureDesk writes a shell script into a temporary folder and uses it as pactl, then builds the
 * model on an offline output device and a factory of FakeSourceDevice inputs, so each test renders
 * and feeds audio by hand. FakeSource is the state that the test and every device made share,
 * guarded by its mutex. It can make a device's start or stop block on a test::Hang, as a sound
 * server that does not answer would. Each test toggles capture, waits on the model's properties,
 * feeds samples, and reads the peak that the import mixer saw after rendering.
 */
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ManualClock.h"
#include "support/FailingOutputDevice.h"
#include "support/Hang.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixViewModel.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/devices/SinkMonitorLookup.h"
#include "audio/engine/AudioEngine.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/TimePitchNode.h"

#include "common/BackgroundWork.h"
#include "common/UnjoinedWork.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlix;
using vorlix::test::LogCapture;

namespace {

// Status texts the model shows while the look-up runs, when no monitor is found, and while
// capturing; the last one names the default sink that every script reports.
const QString checking = QStringLiteral("Checking system audio...");
const QString notFound = QStringLiteral("⚠️ System audio monitor not found. Click INSTALL button below");
const QString capturing = QStringLiteral("✅ Capturing system audio! Set Sound Output to 'desk_out'");

// pactl stand-ins: the default sink is "desk_out"; the listings differ.
const char* const pactlWithMonitor = R"(case "$1" in
  get-default-sink) echo desk_out ;;
  list) printf '0\tdesk_out_b.monitor\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tIDLE\n'
        printf '1\tdesk_out.monitor\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tIDLE\n'
        printf '2\talsa_input.mic\tmodule-alsa-card.c\ts16le 2ch 44100Hz\tSUSPENDED\n' ;;
esac
)";
// Same default sink, but only desk_out_b.monitor is listed, whose name merely begins with the
// sink's. The look-up must then report NotFound, and pactlWithMonitor lists that source first so a
// prefix match would pick the wrong one.
const char* const pactlWithoutMonitor = R"(case "$1" in
  get-default-sink) echo desk_out ;;
  list) printf '0\tdesk_out_b.monitor\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tIDLE\n'
        printf '2\talsa_input.mic\tmodule-alsa-card.c\ts16le 2ch 44100Hz\tSUSPENDED\n' ;;
esac
)";
// Every call prints this error to stderr and exits with 1, as pactl does with no server; the
// look-up reports ServerFailed and carries this stderr text as its errorText.
const char* const pactlWithoutServer = R"(echo "Connection failure: Connection refused" >&2
exit 1
)";
// Each call sleeps 0.3 s before answering, so the two calls of one look-up (default sink, then the
// listing) take at least 0.6 s, which leaves time for extra toggles or a model reset while it
// runs.
const char* const pactlSlowWithMonitor = R"(sleep 0.3
case "$1" in
  get-default-sink) echo desk_out ;;
  list) printf '1\tdesk_out.monitor\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tIDLE\n' ;;
esac
)";

// A capture device the test feeds by hand. Its state outlives the device, which the model owns.
struct FakeSource {
    // The device's step that waits at `hang`, as on a server that does not answer.
    enum class Step { none, start, stop };

    // Both channel pointers share one buffer of `frames` copies of `value`. The call happens under
    // the lock, so a device stopping on another thread cannot clear `capture` mid-call; with no
    // running device the samples are dropped.
    void feed(float value, int frames) {
        std::vector<float> samples(static_cast<std::size_t>(frames), value);
        const float* channels[2] = {samples.data(), samples.data()};
        std::lock_guard guard(lock);
        if (capture) {
            capture(channels, 2, frames);
        }
    }
    // True while some device's capture function is installed, whichever device that is.
    bool running() {
        std::lock_guard guard(lock);
        return static_cast<bool>(capture);
    }

    // Guards capture and captureOwner against the feeding thread, the test, and devices starting
    // or stopping on other threads.
    std::mutex lock;
    audio::CaptureDevice::CaptureFunction capture;
    // The device whose capture function is set.
    const void* captureOwner = nullptr;
    // Counted by the model's factory, one per input it asks for; tests use it to prove that a
    // toggle opened no extra input.
    std::atomic<int> devicesMade{0};
    // Devices started and not stopped since.
    std::atomic<int> devicesRunning{0};
    // Devices destroyed before they were stopped; every test that checks it expects zero.
    std::atomic<int> destroyedWhileRunning{0};
    QString sourceName;
    QString failure; // when set, start() fails with it
    // Atomic because devices read it on whatever thread starts or stops them while the test sets
    // it.
    std::atomic<Step> hangsIn{Step::none};
    std::shared_ptr<test::Hang> hang;
};

// The capture input that the model receives. Start installs its function into the shared
// FakeSource, and stop removes it only if this device still owns it, so an old device that stops
// late does not cut off a newer one started beside it.
class FakeSourceDevice final : public audio::CaptureDevice {
  public:
    explicit FakeSourceDevice(std::shared_ptr<FakeSource> source) : source_(std::move(source)) {}
    // Counts a destruction while running, then stops, so devicesRunning falls back to zero even
    // for a device that nobody stopped.
    ~FakeSourceDevice() override {
        if (running_) {
            ++source_->destroyedWhileRunning;
        }
        stop();
    }
    int channelCount() override { return 2; }
    // The hang is waited on before the lock is taken, so a blocked start does not block feed or
    // other devices. A set failure leaves every shared field unchanged and returns false with its
    // text.
    bool start(CaptureFunction capture, QString* errorText) override {
        waitIfHangingIn(FakeSource::Step::start);
        std::lock_guard guard(source_->lock);
        if (!source_->failure.isEmpty()) {
            *errorText = source_->failure;
            return false;
        }
        source_->capture = std::move(capture);
        source_->captureOwner = this;
        running_ = true;
        ++source_->devicesRunning;
        return true;
    }
    // Only a running device may block, so destroying an already stopped device never waits. The
    // running_ check under the lock makes a second stop a no-op and keeps devicesRunning from
    // going negative.
    void stop() override {
        if (running_) {
            waitIfHangingIn(FakeSource::Step::stop);
        }
        std::lock_guard guard(source_->lock);
        if (!running_) {
            return;
        }
        // A newer device's start has already replaced capture and captureOwner, so this late stop
        // leaves that device's function alone.
        if (source_->captureOwner == this) {
            source_->capture = nullptr;
            source_->captureOwner = nullptr;
        }
        running_ = false;
        --source_->devicesRunning;
    }
    bool isRunning() const override { return running_; }

  private:
    // Blocks only when the configured step matches and a hang is set; a hang without a step, or
    // the reverse, never blocks.
    void waitIfHangingIn(FakeSource::Step step) {
        if (source_->hangsIn == step && source_->hang) {
            source_->hang->wait();
        }
    }

    std::shared_ptr<FakeSource> source_;
    // Atomic because isRunning and the destructor may read it on a thread other than the one that
    // started the device.
    std::atomic<bool> running_{false};
};

// A model on the offline device whose pactl is a script and whose sound-server
// sources are fed by the test.
struct CaptureDesk {
    // The script gets a /bin/sh line and owner-only execute permission. With outputFails the model
    // gets a FailingOutputDevice and `device` stays null, so such a desk must not render.
    explicit CaptureDesk(const char* pactlScript, bool outputFails = false,
                         const QString& pactlCommand = {}) {
        pactlPath = folder.filePath(QStringLiteral("pactl"));
        QFile script(pactlPath);
        if (script.open(QIODevice::WriteOnly)) {
            script.write(QByteArray("#!/bin/sh\n") + pactlScript);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        VorlixViewModel::Environment environment;
        // Keeps a raw pointer to the offline device that the model owns, so the test can render
        // it; it is valid only while model lives.
        environment.makeOutputDevice = [this, outputFails]() -> std::unique_ptr<audio::AudioDevice> {
            if (outputFails) {
                return std::make_unique<test::FailingOutputDevice>();
            }
            auto offline = std::make_unique<audio::OfflineDevice>(256);
            device = offline.get();
            return offline;
        };
        // Gives no plain capture input; every capture in these tests goes through
        // makeSourceCaptureDevice.
        environment.makeCaptureDevice = [] { return std::unique_ptr<audio::CaptureDevice>(); };
        // Captures the shared_ptr by value, so the FakeSource outlives the desk for as long as the
        // model keeps this factory. Each call records the source name the model asked for.
        environment.makeSourceCaptureDevice = [source = source](const QString& name) {
            ++source->devicesMade;
            source->sourceName = name;
            return std::make_unique<FakeSourceDevice>(source);
        };
        // An empty pactlCommand means the script written above; a test can pass another program,
        // as the hanging look-up test does.
        environment.pactlCommand = pactlCommand.isEmpty() ? pactlPath : pactlCommand;
        // The model's timers read this manual clock, so an open limit passes only when the test
        // advances it.
        environment.clock = clock;
        environment.documentsFolder = folder.path();
        model = std::make_unique<VorlixViewModel>(std::move(environment));
    }

    // Toggles the capture on and waits for it to run.
    bool startCapture() {
        // False when capture has not begun within waitUntil's default timeout.
        model->toggleSystemAudioCapture();
        return test::waitUntil([this] { return model->isCapturingSystemAudio.get(); });
    }

    // Renders until the import mixer has played sound and then stayed silent for a
    // while (so nothing captured is still on its way); the largest peak it saw.
    float importPeakWhileRendering(int timeoutMs = 3000) {
        // Each pass renders 1024 frames and takes the mixer's peak since the last take. Any sound
        // resets the silence count, and the loop ends after sound followed by eight silent blocks.
        // Example: 4096 fed frames of 0.5 at volume 0.8 give 0.4 blocks, then silence, and 0.4 is
        // returned. With no sound before the timeout it returns 0.
        auto& mixer = *model->audioNodes().importMixer;
        float peak = 0.0f;
        int silentBlocks = 0;
        test::waitUntil(
            [&] {
                device->render(1024);
                const float block = mixer.takeLevelPeak();
                peak = std::max(peak, block);
                silentBlocks = block > 0.0f ? 0 : silentBlocks + 1;
                return peak > 0.0f && silentBlocks >= 8;
            },
            timeoutMs);
        return peak;
    }

    // Members are built in this order before the constructor body uses source and clock. model is
    // declared last, so it is destroyed first, while the script folder, the source and the clock
    // still exist.
    QTemporaryDir folder;
    QString pactlPath;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    audio::OfflineDevice* device = nullptr;
    std::unique_ptr<VorlixViewModel> model;
};

// The longest a toggle or a close may take: the promise is a second.
constexpr int kLongestToggleMs = 1000;

// Whole-line equality: a logged line that only contains `line` does not count.
bool containsLine(const LogCapture& log, const QString& line) {
    return log.lines().contains(line);
}

} // namespace

// --- the monitor in pactl's listing ---

TEST(SinkMonitorListing, FindsOnlyTheDefaultSinksOwnMonitor) {
    // monitorSourceInListing returns the second field of a line only when it equals the sink name
    // plus ".monitor". Tabs or spaces may separate fields and CR is ignored; an empty sink never
    // matches, even when ".monitor" itself is listed.
    struct Case {
        const char* name;
        QString listing;
        QString sink;
        QString expected;
    };
    const QString nullSink = QStringLiteral("\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tIDLE");
    const Case cases[] = {
        {"among other sources",
         QStringLiteral("0\tmic") + nullSink + QStringLiteral("\n1\tout.monitor") + nullSink,
         QStringLiteral("out"), QStringLiteral("out.monitor")},
        {"a longer sink's monitor is not ours", QStringLiteral("1\tout_b.monitor") + nullSink,
         QStringLiteral("out"), QString()},
        {"our monitor's name as a prefix does not count", QStringLiteral("1\tout.monitor.x") + nullSink,
         QStringLiteral("out"), QString()},
        {"the name only in another column", QStringLiteral("1\tmic\tout.monitor"), QStringLiteral("out"),
         QString()},
        {"space separated", QStringLiteral("1 out.monitor module-null-sink.c float32le 2ch 44100Hz IDLE"),
         QStringLiteral("out"), QStringLiteral("out.monitor")},
        {"CRLF line ends", QStringLiteral("1\tout.monitor\r\n2\tmic\r\n"), QStringLiteral("out"),
         QStringLiteral("out.monitor")},
        {"no default sink", QStringLiteral("1\t.monitor") + nullSink, QString(), QString()},
        {"empty listing", QString(), QStringLiteral("out"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio::monitorSourceInListing(c.listing, c.sink), c.expected) << c.name;
    }
}

// A missing program (ToolFailed) must be told apart from a pactl that runs but gets no answer from
// its server (ServerFailed).
TEST(SinkMonitorListing, LookupTellsAMissingToolFromASilentServer) {
    QTemporaryDir folder;
    struct Case {
        const char* name;
        const char* script; // nullptr: no such program
        audio::SinkMonitorLookup::Outcome outcome;
    };
    const Case cases[] = {
        {"monitor", pactlWithMonitor, audio::SinkMonitorLookup::Outcome::Found},
        {"no monitor", pactlWithoutMonitor, audio::SinkMonitorLookup::Outcome::NotFound},
        {"no server", pactlWithoutServer, audio::SinkMonitorLookup::Outcome::ServerFailed},
        {"no pactl", nullptr, audio::SinkMonitorLookup::Outcome::ToolFailed},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The index grows before use, so the files are pactl1 to pactl4. No file is written for
        // the last case, so pactl4 does not exist, and pactl3 is the no-server script that is
        // reused below.
        const QString path = folder.filePath(QStringLiteral("pactl%1").arg(++index));
        if (c.script != nullptr) {
            QFile script(path);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\n") + c.script);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const audio::SinkMonitorLookup lookup = audio::lookUpDefaultSinkMonitor(path);
        EXPECT_EQ(lookup.outcome, c.outcome) << c.name;
        if (c.outcome == audio::SinkMonitorLookup::Outcome::Found) {
            EXPECT_EQ(lookup.monitor.sinkName, QStringLiteral("desk_out"));
            EXPECT_EQ(lookup.monitor.sourceName, QStringLiteral("desk_out.monitor"));
        }
    }
    // The look-up hands on pactl's stderr as its error text.
    EXPECT_EQ(audio::lookUpDefaultSinkMonitor(folder.filePath(QStringLiteral("pactl3"))).errorText,
              QStringLiteral("Connection failure: Connection refused"));
}

// A pactl that does not answer (its sound server hung) is waited for up to the limit, then
// killed, and the look-up says that the server failed.
TEST(SinkMonitorListing, APactlThatDoesNotAnswerIsKilledAtTheLimit) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pactl"));
    // exec makes the sleeping process keep the pid the script wrote, so processEnded below checks
    // the very process that the limit should have killed.
    ASSERT_TRUE(test::writeExecutable(path, "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 30\n"));
    constexpr int limitMs = 300;
    QElapsedTimer looking;
    looking.start();
    const audio::SinkMonitorLookup lookup = audio::lookUpDefaultSinkMonitor(path, limitMs);
    const qint64 took = looking.elapsed();
    EXPECT_GE(took, limitMs);
    // The look-up may take up to 500 ms past the limit to kill and reap pactl, but it must not
    // return before the limit.
    EXPECT_LT(took, limitMs + 500);
    EXPECT_EQ(lookup.outcome, audio::SinkMonitorLookup::Outcome::ServerFailed);
    EXPECT_EQ(lookup.errorText, QStringLiteral("pactl did not answer"));
    QFile pidFile(path + QStringLiteral(".pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::processEnded(pid));
}

// --- starting ---

TEST(SystemAudioCapture, WithoutAMonitorWarnsAndLeavesTheEngineAlone) {
    // checkFails tells whether pactl itself failed. A listing without a monitor is a clean answer,
    // so only the other two cases log a failed check.
    struct Case {
        const char* name;
        const char* script; // nullptr: pactl cannot be started
        bool checkFails;
    };
    const Case cases[] = {
        {"the default sink has no monitor", pactlWithoutMonitor, false},
        {"no sound server", pactlWithoutServer, true},
        {"no pactl", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing-pactl case still needs a script to build the desk; it deletes the script
        // before the toggle.
        CaptureDesk desk(c.script != nullptr ? c.script : pactlWithMonitor);
        if (c.script == nullptr) {
            QFile::remove(desk.pactlPath);
        }
        LogCapture log("vorlix.audio");
        VorlixViewModel& model = *desk.model;
        model.toggleSystemAudioCapture();
        // The checking status is set within the toggle call, before the look-up ends.
        EXPECT_EQ(model.blackHoleInstallStatus.get(), checking);
        ASSERT_TRUE(test::waitUntil([&] { return model.blackHoleInstallStatus.get() != checking; }));
        EXPECT_EQ(model.blackHoleInstallStatus.get(), notFound);
        EXPECT_TRUE(model.showBlackHoleInstallAlert);
        EXPECT_FALSE(model.isCapturingSystemAudio);
        // Without a monitor the audio graph is never built and no input is made.
        EXPECT_FALSE(model.isAudioGraphBuilt());
        EXPECT_EQ(desk.source->devicesMade, 0);
        EXPECT_TRUE(containsLine(log, QStringLiteral("Vorlix: System audio monitor not found")));
        const QStringList lines = log.lines();
        const bool checkFailedLogged = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("Vorlix: Failed to check for a system audio monitor: "));
        });
        EXPECT_EQ(checkFailedLogged, c.checkFails);
        // The failed start is over: the next toggle checks again.
        model.toggleSystemAudioCapture();
        EXPECT_EQ(model.blackHoleInstallStatus.get(), checking);
        ASSERT_TRUE(test::waitUntil([&] { return model.blackHoleInstallStatus.get() == notFound; }));
    }
}

// Capture reroutes the import player, replays at systemAudioVolume, and restores the routing on
// stop.
TEST(SystemAudioCapture, ReplaysTheMonitorThroughTheImportChainAtItsVolumeUntilStopped) {
    CaptureDesk desk(pactlWithMonitor);
    LogCapture log("vorlix.audio");
    VorlixViewModel& model = *desk.model;
    model.toggleSystemAudioCapture();
    EXPECT_EQ(model.blackHoleInstallStatus.get(), checking);
    ASSERT_TRUE(test::waitUntil([&] { return model.isCapturingSystemAudio.get(); }));
    EXPECT_EQ(model.blackHoleInstallStatus.get(), capturing);
    EXPECT_FALSE(model.showBlackHoleInstallAlert);
    EXPECT_EQ(desk.source->sourceName, QStringLiteral("desk_out.monitor"));
    EXPECT_TRUE(desk.source->running());
    const auto nodes = model.audioNodes();
    auto& engine = *nodes.engine;
    EXPECT_TRUE(engine.isRunning());
    // The replay player took the time-pitch unit's input over from the preview player.
    EXPECT_EQ(engine.outputDestination(*nodes.importPlayer), nullptr);
    // The same count is checked after a second capture, to show that the replay player was not
    // attached again.
    EXPECT_EQ(engine.attachedNodeCount(), 28);
    EXPECT_EQ(log.lines(),
              QStringList({QStringLiteral("Vorlix: System audio monitor found - starting capture"),
                           QStringLiteral("Vorlix: System audio capture active")}));

    // At the initial volume every sample is scaled by 0.8 ...
    desk.source->feed(0.5f, 4096);
    // 0.5 × 0.8 = 0.4 at the mixer.
    EXPECT_NEAR(desk.importPeakWhileRendering(), 0.4f, 1e-6f);
    // ... and at exactly 1.0 it passes unchanged.
    model.systemAudioVolume = 1.0;
    desk.source->feed(0.5f, 4096);
    EXPECT_NEAR(desk.importPeakWhileRendering(), 0.5f, 1e-6f);

    // Buffers captured before the stop but not yet replayed are let go.
    desk.source->feed(0.5f, 4096);
    // Sleeping without spinning the event loop leaves the fed buffer unreplayed when the toggle
    // stops capture.
    QThread::msleep(60);
    model.toggleSystemAudioCapture();
    EXPECT_FALSE(model.isCapturingSystemAudio);
    EXPECT_EQ(model.blackHoleInstallStatus.get(), QString());
    EXPECT_FALSE(desk.source->running());
    // After the stop, the import player feeds bus 0 of the time-pitch unit again.
    EXPECT_EQ(engine.outputDestination(*nodes.importPlayer), nodes.importTimePitch.get());
    EXPECT_EQ(engine.outputBus(*nodes.importPlayer), 0);
    EXPECT_EQ(log.lines().back(), QStringLiteral("Vorlix: System audio capture stopped"));
    // This feed reaches no device, since the stopped one cleared its function. Sixteen rendered
    // blocks at zero peak show that the buffer pending at the stop was dropped too.
    test::spinEventLoop(50);
    desk.source->feed(0.5f, 4096);
    test::spinEventLoop(50);
    desk.device->render(16 * 1024);
    EXPECT_EQ(nodes.importMixer->takeLevelPeak(), 0.0f);

    // A second capture reuses the replay player instead of attaching another.
    ASSERT_TRUE(desk.startCapture());
    // Every start opens a fresh input: one for each capture so far.
    EXPECT_EQ(desk.source->devicesMade, 2);
    EXPECT_EQ(engine.attachedNodeCount(), 28);
    desk.source->feed(0.25f, 4096);
    EXPECT_NEAR(desk.importPeakWhileRendering(), 0.25f, 1e-6f);
}

// Forty 1024-frame buffers arrive with no rendering, and 48 blocks are then rendered. Only about 4
// × 1024 samples on channel 0 exceed 0.05 (they are near 0.4), so the queue kept four buffers and
// dropped the rest.
TEST(SystemAudioCapture, TheReplayQueueDropsRatherThanFallingBehind) {
    CaptureDesk desk(pactlWithMonitor);
    ASSERT_TRUE(desk.startCapture());
    // Forty buffers arrive while the desk renders nothing.
    for (int i = 0; i < 40; ++i) {
        desk.source->feed(0.5f, 1024);
        test::spinEventLoop(2);
    }
    test::spinEventLoop(100);
    const audio::AudioBuffer played = desk.device->render(48 * 1024);
    const auto heard = std::count_if(played.channel(0), played.channel(0) + played.frameCount(),
                                     [](float sample) { return std::fabs(sample) > 0.05f; });
    // Four buffers of 1024 frames wait, no more and no fewer; the rack's filters smear the edges
    // a little.
    EXPECT_GE(heard, 4 * 1024 - 64);
    EXPECT_LE(heard, 4 * 1024 + 64);
}

// With the 0.6 s look-up, two toggles at once and a third 100 ms later all fall inside the start.
// The desk must end up capturing, with exactly one input and normal replay, even 900 ms after
// capture began.
TEST(SystemAudioCapture, ASecondToggleDuringTheStartOpensNoSecondInput) {
    CaptureDesk desk(pactlSlowWithMonitor);
    VorlixViewModel& model = *desk.model;
    model.toggleSystemAudioCapture();
    model.toggleSystemAudioCapture();
    test::spinEventLoop(100);
    model.toggleSystemAudioCapture();
    ASSERT_TRUE(test::waitUntil([&] { return model.isCapturingSystemAudio.get(); }));
    test::spinEventLoop(900);
    EXPECT_EQ(desk.source->devicesMade, 1);
    EXPECT_TRUE(model.isCapturingSystemAudio);
    desk.source->feed(0.5f, 4096);
    EXPECT_NEAR(desk.importPeakWhileRendering(), 0.4f, 1e-6f);
}

// Qt's raster painter hands large fills to the global thread pool and waits for them: a
// look-up that hangs on the sound server must not sit there, or every paint would hang with it,
// nor in the pool that the application's quit waits for.
TEST(SystemAudioCapture, AHangingLookUpLeavesQtsGlobalThreadsFree) {
    // pactl as it behaves with a stalled sound server, until the test lets each call answer.
    QTemporaryDir tools;
    // Each run of this program blocks until letGo, as with a stalled server; the test releases the
    // two calls one by one.
    const test::WaitingProgram pactl(tools.filePath(QStringLiteral("pactl")), pactlWithMonitor);
    ASSERT_TRUE(pactl.valid());
    CaptureDesk desk(pactlWithMonitor, false, pactl.path());
    desk.model->toggleSystemAudioCapture();
    ASSERT_TRUE(pactl.waitUntilARunWaits());
    // While pactl blocks, Qt's global pool has no active thread and backgroundPool drains within a
    // second, so the look-up waits in neither.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_TRUE(backgroundPool().waitForDone(kLongestToggleMs));
    // Both calls, the default sink and then the sources, wait in turn.
    ASSERT_TRUE(pactl.letGo());
    ASSERT_TRUE(pactl.waitUntilARunWaits());
    ASSERT_TRUE(pactl.letGo());
    EXPECT_TRUE(test::waitUntil([&] { return desk.model->isCapturingSystemAudio.get(); }));
}

// An engine that fails to start stops capture before any input is made. An input that fails to
// open restores the routing and leaves the next toggle free to capture.
TEST(SystemAudioCapture, FailuresOfTheEngineOrTheInputStartNothing) {
    {
        SCOPED_TRACE("the engine did not start");
        // The failing output device keeps the engine from running; `device` stays null here and is
        // never rendered.
        CaptureDesk desk(pactlWithMonitor, true);
        LogCapture log("vorlix.audio");
        VorlixViewModel& model = *desk.model;
        model.toggleSystemAudioCapture();
        ASSERT_TRUE(test::waitUntil([&] { return model.blackHoleInstallStatus.get() != checking; }));
        EXPECT_EQ(model.blackHoleInstallStatus.get(),
                  QStringLiteral("⚠️ Audio engine not running. Capture not started"));
        EXPECT_TRUE(containsLine(
            log,
            QStringLiteral("Vorlix: System audio capture not started: the audio engine is not running")));
        EXPECT_FALSE(model.isCapturingSystemAudio);
        EXPECT_EQ(desk.source->devicesMade, 0);
    }
    {
        SCOPED_TRACE("the monitor cannot be opened");
        CaptureDesk desk(pactlWithMonitor);
        // Set before the toggle, so the device's start returns false with this text, which the log
        // line repeats.
        desk.source->failure = QStringLiteral("No such entity");
        LogCapture log("vorlix.audio");
        VorlixViewModel& model = *desk.model;
        model.toggleSystemAudioCapture();
        ASSERT_TRUE(test::waitUntil([&] { return model.blackHoleInstallStatus.get() != checking; }));
        EXPECT_EQ(model.blackHoleInstallStatus.get(),
                  QStringLiteral("⚠️ System audio could not be opened"));
        EXPECT_TRUE(containsLine(log, QStringLiteral("Vorlix: System audio capture failed: No such entity")));
        EXPECT_FALSE(model.isCapturingSystemAudio);
        const auto nodes = model.audioNodes();
        // The failed open leaves the import player routed to the time-pitch unit, as it was
        // before.
        EXPECT_EQ(nodes.engine->outputDestination(*nodes.importPlayer), nodes.importTimePitch.get());
        // Once the input can be opened, the next toggle captures.
        desk.source->failure.clear();
        ASSERT_TRUE(desk.startCapture());
        EXPECT_EQ(desk.source->devicesMade, 2);
    }
}

// The model is destroyed once during the look-up and once during capture with samples arriving
// from another thread.
TEST(SystemAudioCapture, TheModelMayGoAwayWhileStartingOrCapturing) {
    {
        CaptureDesk desk(pactlSlowWithMonitor);
        desk.model->toggleSystemAudioCapture();
        // The slow look-up is still running; when it ends after about 0.6 s it must open nothing.
        desk.model.reset();
        test::spinEventLoop(600); // the lookup ends and finds no model
        EXPECT_EQ(desk.source->devicesMade, 0);
    }
    {
        CaptureDesk desk(pactlWithMonitor);
        ASSERT_TRUE(desk.startCapture());
        // The feeder calls feed every 2 ms, racing the model's destruction; FakeSource's lock
        // keeps each call whole against the device's stop.
        std::atomic<bool> feeding{true};
        std::thread feeder([&] {
            while (feeding) {
                desk.source->feed(0.5f, 512);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        test::spinEventLoop(50);
        desk.model.reset();
        // Destroying the model stops its input before the call returns.
        EXPECT_FALSE(desk.source->running());
        feeding = false;
        feeder.join();
        // Gives anything posted before the reset a chance to run after the model is gone.
        test::spinEventLoop(50);
    }
}

// A monitor that does not answer (its sound server hung) while it is opened or stopped:
// toggling and closing the desk are answered within a second, the quit finds nothing of it
// to wait for, and what was let go stops every input once it answers.
TEST(SystemAudioCapture, NeitherTheToggleNorTheCloseWaitsForAMonitorThatDoesNotAnswer) {
    using Step = FakeSource::Step;
    // devicesMade is the expected total: one input when the start hangs, and the first input plus
    // the second start's when the stop hangs.
    struct Case {
        const char* name;
        Step step;
        int devicesMade;
    };
    for (const Case& c :
         {Case{"it never opens", Step::start, 1}, Case{"it never stops while capturing", Step::stop, 2}}) {
        SCOPED_TRACE(c.name);
        // Declared before the desk, so it outlives the model and still counts the work that the
        // model let go.
        const UnjoinedWork::Tally work;
        auto hang = std::make_shared<test::Hang>();
        // Kept outside the desk's scope so the counts can be read after the model is destroyed.
        std::shared_ptr<FakeSource> source;
        {
            CaptureDesk desk(pactlWithMonitor);
            source = desk.source;
            source->hang = hang;
            VorlixViewModel& model = *desk.model;
            if (c.step == Step::stop) {
                ASSERT_TRUE(desk.startCapture());
                // Set only after the start succeeded, so only the stop blocks.
                source->hangsIn = c.step;
                EXPECT_LT(test::millisecondsOf([&] { model.toggleSystemAudioCapture(); }), kLongestToggleMs);
                // The toggle returned while the stop is still blocked at the hang.
                ASSERT_TRUE(hang->waitUntilReached(1));
                EXPECT_FALSE(model.isCapturingSystemAudio);
                EXPECT_EQ(model.blackHoleInstallStatus.get(), QString());
                // A new start opens a new input beside the one still stopping.
                EXPECT_LT(test::millisecondsOf([&] { model.toggleSystemAudioCapture(); }), kLongestToggleMs);
                ASSERT_TRUE(test::waitUntil([&] { return model.isCapturingSystemAudio.get(); }));
                // The new input installed its function over the blocked one's, so this feed
                // reaches the new capture.
                desk.source->feed(0.5f, 4096);
                EXPECT_NEAR(desk.importPeakWhileRendering(), 0.4f, 1e-6f);
            } else {
                source->hangsIn = c.step;
                EXPECT_LT(test::millisecondsOf([&] { model.toggleSystemAudioCapture(); }), kLongestToggleMs);
                // The start is now blocked inside the device.
                ASSERT_TRUE(test::waitUntil([&] { return hang->reached() == 1; }));
                // Still starting: the toggle waits for the start's outcome.
                EXPECT_LT(test::millisecondsOf([&] { model.toggleSystemAudioCapture(); }), kLongestToggleMs);
                // The second toggle while the start is blocked neither cancels it nor settles it;
                // the status stays checking.
                EXPECT_EQ(model.blackHoleInstallStatus.get(), checking);
            }
            // Destroying the model returns within a second although an input is still blocked.
            EXPECT_LT(test::millisecondsOf([&] { desk.model.reset(); }), kLongestToggleMs);
            // What the application's quit waits for once its window has closed.
            EXPECT_TRUE(backgroundPool().waitForDone(kLongestToggleMs));
        }
        // Released only after the desk is gone. Once all let-go work ends, every input made must
        // have been stopped before it was destroyed.
        hang->release();
        ASSERT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestToggleMs));
        EXPECT_EQ(source->devicesMade, c.devicesMade);
        EXPECT_EQ(source->devicesRunning, 0);
        EXPECT_EQ(source->destroyedWhileRunning, 0);
    }
}

// An input that has not opened within the limit ends the start as a failed open on the
// limit's stroke; when it opens later, it is stopped, and the next toggle starts afresh.
TEST(SystemAudioCapture, AnInputThatDoesNotOpenWithinTheLimitFailsTheStartAndIsLetGo) {
    // The open limit runs on the manual clock: 4.999 s is still checking, and the next 0.001 s
    // reaches the 5 s limit.
    const UnjoinedWork::Tally work;
    CaptureDesk desk(pactlWithMonitor);
    auto hang = std::make_shared<test::Hang>();
    desk.source->hang = hang;
    desk.source->hangsIn = FakeSource::Step::start;
    LogCapture log("vorlix.audio");
    VorlixViewModel& model = *desk.model;
    model.toggleSystemAudioCapture();
    ASSERT_TRUE(test::waitUntil([&] { return hang->reached() == 1; }));
    desk.clock->advance(4.999);
    // Real time passes too, to show that nothing ends the start before the manual clock reaches
    // the limit.
    test::spinEventLoop(30);
    EXPECT_EQ(model.blackHoleInstallStatus.get(), checking);
    // The status changes within advance itself, with no spin of the event loop.
    desk.clock->advance(0.001);
    EXPECT_EQ(model.blackHoleInstallStatus.get(), QStringLiteral("⚠️ System audio could not be opened"));
    EXPECT_EQ(
        log.lines().back(),
        QStringLiteral("Vorlix: System audio capture failed: The sound server did not answer within 5 s."));
    EXPECT_FALSE(model.isCapturingSystemAudio);
    const auto nodes = model.audioNodes();
    EXPECT_EQ(nodes.engine->outputDestination(*nodes.importPlayer), nodes.importTimePitch.get());

    // The late start now succeeds, and the work that was let go stops that input.
    hang->release();
    ASSERT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestToggleMs));
    test::spinEventLoop(30);
    // The late input was stopped, and its late success changes neither the status nor the capture
    // flag.
    EXPECT_EQ(desk.source->devicesRunning, 0);
    EXPECT_EQ(model.blackHoleInstallStatus.get(), QStringLiteral("⚠️ System audio could not be opened"));
    EXPECT_FALSE(model.isCapturingSystemAudio);

    // The next start is a fresh one, opening a second input and replaying at the 0.8 volume.
    desk.source->hangsIn = FakeSource::Step::none;
    ASSERT_TRUE(desk.startCapture());
    EXPECT_EQ(desk.source->devicesMade, 2);
    desk.source->feed(0.5f, 4096);
    EXPECT_NEAR(desk.importPeakWhileRendering(), 0.4f, 1e-6f);
}

// --- the listing check and the routing help ---

TEST(SystemAudioCapture, ScanLogsWhatItFindsAndRaisesTheAlertOnlyWhenNothingIsThere) {
    // A scan only looks and logs; it sets no status and builds no graph. The alert rises when
    // pactl answered without a monitor or reported a server failure. A missing pactl logs just one
    // failed-check line and raises no alert.
    struct Case {
        const char* name;
        const char* script; // nullptr: pactl cannot be started
        QString lastLine;
        bool alert;
    };
    const Case cases[] = {
        {"monitor", pactlWithMonitor, QStringLiteral("Vorlix: System audio monitor found"), false},
        {"no monitor", pactlWithoutMonitor,
         QStringLiteral(
             "Vorlix: System audio monitor not found - choose a Sound Output in the sound settings"),
         true},
        {"no server", pactlWithoutServer,
         QStringLiteral(
             "Vorlix: System audio monitor not found - choose a Sound Output in the sound settings"),
         true},
        {"no pactl", nullptr, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDesk desk(c.script != nullptr ? c.script : pactlWithMonitor);
        if (c.script == nullptr) {
            QFile::remove(desk.pactlPath);
        }
        LogCapture log("vorlix.audio");
        desk.model->scanForInputDevices();
        // Waits for the first log line, then spins 20 ms so that any further lines arrive before
        // the last one is checked.
        ASSERT_TRUE(test::waitUntil([&] { return !log.lines().isEmpty(); }));
        test::spinEventLoop(20);
        if (c.lastLine.isEmpty()) {
            // A missing pactl yields exactly one line, the failed check, and no found or not-found
            // line.
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines().front().startsWith(
                QStringLiteral("Vorlix: Failed to check for a system audio monitor: ")));
        } else {
            EXPECT_EQ(log.lines().back(), c.lastLine);
        }
        EXPECT_EQ(desk.model->showBlackHoleInstallAlert.get(), c.alert);
        EXPECT_EQ(desk.model->blackHoleInstallStatus.get(), QString());
        EXPECT_FALSE(desk.model->isAudioGraphBuilt());
    }
}

// Install closes the alert at once and then shows routing help that depends on what the look-up
// found.
TEST(SystemAudioCapture, InstallSaysHowToRouteTheSoundOrWhatIsMissing) {
    struct Case {
        const char* name;
        const char* script; // nullptr: pactl cannot be started
        QString status;
    };
    const Case cases[] = {
        {"monitor", pactlWithMonitor,
         QStringLiteral("📦 Play other apps through 'desk_out', then start the capture")},
        {"no monitor", pactlWithoutMonitor,
         QStringLiteral("📦 Choose a Sound Output in the sound settings, then start the capture again")},
        {"no server", pactlWithoutServer,
         QStringLiteral("📦 Start PipeWire or PulseAudio, then start the capture again")},
        {"no pactl", nullptr, QStringLiteral("Install manually: sudo apt install pulseaudio-utils")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDesk desk(c.script != nullptr ? c.script : pactlWithMonitor);
        if (c.script == nullptr) {
            QFile::remove(desk.pactlPath);
        }
        VorlixViewModel& model = *desk.model;
        // Preset values show that install clears the alert and leaves downloadStatus as it was.
        model.showBlackHoleInstallAlert = true;
        model.downloadStatus = QStringLiteral("earlier");
        model.installBlackHole();
        EXPECT_FALSE(model.showBlackHoleInstallAlert);
        ASSERT_TRUE(test::waitUntil([&] { return model.blackHoleInstallStatus.get() != checking; }));
        EXPECT_EQ(model.blackHoleInstallStatus.get(), c.status);
        // There is nothing to download.
        EXPECT_EQ(model.downloadStatus.get(), QStringLiteral("earlier"));
    }
}
