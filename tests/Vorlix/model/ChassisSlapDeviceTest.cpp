// The knock trigger through the real sound server: the private PulseAudio null
// sink that the test command starts is the default output, and its monitor the
// default input, so a knock played into the sink is what the microphone hears. The
// server killed under the trigger, absent when it goes on, and the switch clicked quickly
// where realtime scheduling is allowed.
#include "Vorlix/support/LogCapture.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "Vorlix/model/VorlixChassisSlapDetector.h"
#include "Vorlix/model/VorlixViewModel.h"
#include "Vorlix/support/FlashRecorder.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/nodes/PlayerNode.h"

#include "common/UnjoinedWork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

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
    audio::CaptureFailure startFailure() const override { return inner_->startFailure(); }
    QString lostReason() const override { return inner_->lostReason(); }
    void setServerOnly(bool serverOnly) override { inner_->setServerOnly(serverOnly); }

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

// A desk on the offline device, so that its own output neither sounds into the sink the
// microphone hears nor waits for the server, whose microphone is the system's default input
// behind a counter of the frames it delivers; permission and clock are the system's own.
struct MicrophoneDesk {
    MicrophoneDesk() {
        VorlixViewModel::Environment environment;
        environment.makeOutputDevice = [] { return std::make_unique<audio::OfflineDevice>(256); };
        environment.makeCaptureDevice = [frames = capturedFrames] {
            return std::make_unique<CountingCaptureDevice>(frames);
        };
        environment.documentsFolder = documents.path();
        environment.flashPresenter = &recorder;
        model = std::make_unique<VorlixViewModel>(std::move(environment));
    }
    const QString& status() const { return model->chassisSlapStatus.get(); }
    bool waitForStatus(const QString& status, int timeoutMs) {
        return test::waitUntil([&] { return model->chassisSlapStatus.get() == status; }, timeoutMs);
    }
    // The input delivers: an idle null sink's monitor starts only after a second or two, and
    // nothing may be played into it before the tap has had a few buffers.
    bool waitForFrames() {
        const long long from = capturedFrames->load();
        return test::waitUntil([&] { return capturedFrames->load() >= from + 8 * 512; }, 15000);
    }

    QTemporaryDir documents;
    std::shared_ptr<std::atomic<long long>> capturedFrames = std::make_shared<std::atomic<long long>>(0);
    test::FlashRecorder recorder;
    std::unique_ptr<VorlixViewModel> model;
};

// The processor time the whole process has used, in seconds.
double processCpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QByteArray line = stat.readAll();
    // Fields after the name, which may hold spaces: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0.0;
    }
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The threads of this process that run with a realtime policy (SCHED_FIFO or SCHED_RR), by
// their names.
QStringList realtimeThreads() {
    QStringList found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue; // ended meanwhile
        }
        const QByteArray line = stat.readAll();
        const qsizetype nameEnd = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
        // The policy is field 41, the 39th after the name.
        if (fields.size() > 38) {
            const int policy = fields[38].toInt();
            if (policy == SCHED_FIFO || policy == SCHED_RR) {
                found << QString::fromUtf8(line.mid(line.indexOf('(') + 1, nameEnd - line.indexOf('(') - 1)) +
                             QLatin1Char('/') + task;
            }
        }
    }
    return found;
}

// Threads of this process.
int threadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Whether this process may give a thread a realtime policy, as root, or a user with an rtprio
// limit, may.
bool realtimeAllowed() {
    bool allowed = false;
    std::thread probe([&] {
        sched_param parameters{};
        parameters.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
    });
    probe.join();
    return allowed;
}

} // namespace

TEST(ChassisSlapDevice, AKnockPlayedIntoTheDefaultSourceFiresTheKickOnce) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    const UnjoinedWork::Tally work;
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
    EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, 1000));
    const long long stoppedAt = capturedFrames->load();
    test::spinEventLoop(200);
    EXPECT_EQ(capturedFrames->load(), stoppedAt); // the input is closed
}

// The sound server killed -9 under a listening trigger, and absent altogether when the trigger
// goes on: either way the status says an engine error with the reason, never a refusal; the
// process spends next to nothing while no server is there; and once one is started again, the
// trigger listens by itself and a knock fires the kick.
TEST(ChassisSlapDevice, WithoutASoundServerTheTriggerSaysWhyCostsNothingAndListensOnceOneAnswers) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    enum class Moment { listening, beforeSwitchingOn };
    struct Case {
        const char* name;
        Moment moment;
    };
    // No server first: the sound systems' settings are read once a process, and one read while a
    // server ran would route ALSA to it.
    for (const Case& c : {Case{"no server when the trigger goes on", Moment::beforeSwitchingOn},
                          Case{"the server killed while the trigger listens", Moment::listening}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally work;
        test::AudioServerBackAfterwards serverBack;
        MicrophoneDesk desk;
        VorlixViewModel& model = *desk.model;
        QSignalSpy flashes(&desk.recorder, &test::FlashRecorder::flashed);
        test::LogCapture log("vorlix.audio");
        if (c.moment == Moment::listening) {
            model.setChassisSlapEnabled(true);
            ASSERT_TRUE(desk.waitForStatus(VorlixChassisSlapDetector::listeningText, 5000))
                << desk.status().toStdString();
            ASSERT_TRUE(desk.waitForFrames());
            ASSERT_TRUE(test::killAudioServer());
        } else {
            ASSERT_TRUE(test::killAudioServer());
            model.setChassisSlapEnabled(true);
        }
        ASSERT_TRUE(test::waitUntil(
            [&] { return desk.status().startsWith(VorlixChassisSlapDetector::engineErrorPrefix); }, 5000))
            << desk.status().toStdString();
        const QString why = desk.status();
        EXPECT_GT(why.size(), VorlixChassisSlapDetector::engineErrorPrefix.size()) << "no reason given";
        if (c.moment == Moment::listening) {
            EXPECT_TRUE(log.lines().contains(QStringLiteral("Vorlix: microphone input stopped: ") +
                                             why.mid(VorlixChassisSlapDetector::engineErrorPrefix.size())))
                << log.lines().join(QLatin1Char('\n')).toStdString();
        }

        // The input is offered to the server again and again meanwhile, for next to nothing.
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // The event loop waits for what comes, as the application's does.
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        const double cores =
            (processCpuSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1000.0);
        EXPECT_LT(cores, 0.2) << "the process spins while the server is gone";
        EXPECT_EQ(desk.status(), why) << "the line changed while no server was there";
        EXPECT_TRUE(model.chassisSlapEnabled);

        ASSERT_TRUE(test::startAudioServer());
        EXPECT_TRUE(desk.waitForStatus(VorlixChassisSlapDetector::listeningText, 10000))
            << desk.status().toStdString();
        ASSERT_TRUE(desk.waitForFrames());
        ASSERT_TRUE(test::playIntoDefaultSink(knock()));
        EXPECT_TRUE(test::waitUntil([&] { return chassisSlapFlashes(flashes) >= 1; }, 5000));
        model.setChassisSlapEnabled(false);
        EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, 2000));
    }
}

// The switch clicked about three times a second in a process allowed realtime scheduling: no
// thread of the microphone runs with a realtime policy, which would take the processors from
// the window while inputs let go close, the process does not spin meanwhile, every click is
// answered at once, and the trigger listens once the clicking ends.
TEST(ChassisSlapDevice, QuickClickingWhereRealtimeIsAllowedNeitherRaisesNorSpinsAnInputNorHoldsTheWindow) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    if (!realtimeAllowed()) {
        GTEST_SKIP() << "this process may not use realtime scheduling";
    }
    // Far beyond what flipping a switch takes on a loaded machine, far below the seconds a
    // wait on the sound server would take.
    constexpr qint64 kLongestClickMs = 1000;
    constexpr int kClicks = 24;
    const UnjoinedWork::Tally work;
    MicrophoneDesk desk;
    VorlixViewModel& model = *desk.model;

    QStringList raised;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const QString& thread : realtimeThreads()) {
            if (!raised.contains(thread)) {
                raised << thread;
            }
        }
    });
    // The event loop waits for what comes, as the application's does; it ends a second after
    // the last click, once the last inputs let go have closed.
    QEventLoop clicking;
    int clicks = 0;
    qint64 longestClick = 0;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        longestClick =
            std::max(longestClick,
                     test::millisecondsOf([&] { model.setChassisSlapEnabled(!model.chassisSlapEnabled); }));
        if (++clicks == kClicks) {
            clicker.stop();
            QTimer::singleShot(1000, &clicking, &QEventLoop::quit);
        }
    });
    QTimer::singleShot(4 * kClicks * 333, &clicking, &QEventLoop::quit);
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    watch.start(10);
    clicker.start(333);
    clicking.exec();
    ASSERT_EQ(clicks, kClicks);
    const double cores = (processCpuSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1000.0);
    watch.stop();
    EXPECT_TRUE(raised.isEmpty()) << "threads with a realtime policy: "
                                  << raised.join(QStringLiteral(", ")).toStdString();
    EXPECT_LT(cores, 1.0) << "the process spun while the switch was clicked";
    EXPECT_LT(longestClick, kLongestClickMs) << "a click held the main thread";

    // An even number of clicks leaves the switch off: on once more, it listens.
    ASSERT_FALSE(model.chassisSlapEnabled);
    model.setChassisSlapEnabled(true);
    EXPECT_TRUE(desk.waitForStatus(VorlixChassisSlapDetector::listeningText, 5000))
        << desk.status().toStdString();
    model.setChassisSlapEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, 2000));
}

// The switch clicked again and again while the sound server hangs (stopped): the microphone's
// opening waits for the server on one thread however often the switch goes, each switch-on
// taking the place of the one before; once the server goes on, the trigger listens.
TEST(ChassisSlapDevice, ClickingWhileTheServerHangsKeepsOneThreadForTheMicrophoneAndListensOnceItGoesOn) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    constexpr int kClicks = 100;
    const UnjoinedWork::Tally work;
    test::AudioServerGoesOnAfterwards serverGoesOn;
    MicrophoneDesk desk;
    VorlixViewModel& model = *desk.model;
    ASSERT_TRUE(test::stopAudioServer());
    model.setChassisSlapEnabled(true);
    test::spinEventLoop(300); // the opening now waits on the server
    const int threadsBefore = threadCount();
    for (int click = 0; click < kClicks; ++click) {
        model.setChassisSlapEnabled(false);
        model.setChassisSlapEnabled(true);
    }
    test::spinEventLoop(300);
    EXPECT_LE(work.unfinished(), 1) << "switch-ons behind the waiting opening started threads";
    EXPECT_LT(threadCount() - threadsBefore, 5) << "threads grew with the clicks";
    EXPECT_EQ(desk.status(), VorlixChassisSlapDetector::startingText);

    ASSERT_TRUE(test::continueAudioServer());
    EXPECT_TRUE(desk.waitForStatus(VorlixChassisSlapDetector::listeningText, 10000))
        << desk.status().toStdString();
    model.setChassisSlapEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, 2000));
}
