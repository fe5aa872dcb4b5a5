#include "Vorlix/support/FlashRecorder.h"
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ManualClock.h"
#include "support/Hang.h"
#include "support/TestSupport.h"
#include "support/ThreadLimit.h"

#include "Vorlix/model/OpeningInput.h"
#include "Vorlix/model/VorlixChassisSlapDetector.h"
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/nodes/InputNode.h"
#include "audio/nodes/PlayerNode.h"

#include "common/BackgroundWork.h"
#include "common/UnjoinedWork.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlix;
using Detector = VorlixChassisSlapDetector;
using Event = VorlixChassisSlapEvent;
using test::Hang;
using test::LogCapture;
using test::millisecondsOf;

namespace {

// One 512-frame buffer of a square wave of amplitude `level` (so its RMS is
// `level`); channel 1 carries `otherLevel`.
audio::AudioBuffer square(float level, float otherLevel, int channels = 2, int frames = 512) {
    audio::AudioBuffer buffer(channels, frames);
    for (int c = 0; c < channels; ++c) {
        const float amplitude = c == 0 ? level : otherLevel;
        for (int i = 0; i < frames; ++i) {
            buffer.channel(c)[i] = (i % 2 == 0) ? amplitude : -amplitude;
        }
    }
    return buffer;
}
audio::AudioBuffer square(float level) {
    return square(level, level);
}

// The longest a switch or a close may take: the promise is a second.
constexpr qint64 kLongestAnswerMs = 1000;

// A microphone the test plays into. Like a real device, it calls the capture
// function on the caller's thread only between start() and stop().
struct FakeMicrophone {
    // The device's step that waits at `hang`, as on a server that does not answer.
    enum class Step { none, channelCount, start, stop };

    std::mutex mutex;
    int channels = 2;
    // start() fails with this text, and this failure, when set; change them under `mutex`
    // while inputs may be opening.
    QString startError;
    audio::CaptureFailure startFailure = audio::CaptureFailure::other;
    std::atomic<Step> hangsIn{Step::none};
    std::shared_ptr<Hang> hang;
    audio::CaptureDevice::CaptureFunction capture;
    // Set on a device that stopped by itself, as when its server went away.
    QString lostReason;
    // Whether each device was told to try the sound server alone, in the order they were made.
    std::vector<bool> serverOnly;
    std::atomic<int> made{0};
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<int> destroyedWhileRunning{0};

    // The running device stops by itself with `reason`, as one whose sound server went away.
    void lose(const QString& reason) {
        std::lock_guard lock(mutex);
        capture = nullptr;
        lostReason = reason;
    }
    std::vector<bool> serverOnlyMade() {
        std::lock_guard lock(mutex);
        return serverOnly;
    }
    void failStarts(const QString& error, audio::CaptureFailure failure) {
        std::lock_guard lock(mutex);
        startError = error;
        startFailure = failure;
    }

    // Delivers the buffer as the device thread would; false when nothing listens.
    bool feed(const audio::AudioBuffer& buffer) {
        std::lock_guard lock(mutex);
        if (!capture) {
            return false;
        }
        const float* channelData[2] = {buffer.channel(0), buffer.channel(buffer.channelCount() > 1 ? 1 : 0)};
        capture(channelData, buffer.channelCount(), static_cast<int>(buffer.frameCount()));
        return true;
    }
};

class FakeCaptureDevice final : public audio::CaptureDevice {
  public:
    explicit FakeCaptureDevice(std::shared_ptr<FakeMicrophone> mic) : mic_(std::move(mic)) { ++mic_->made; }
    ~FakeCaptureDevice() override {
        if (running_) {
            ++mic_->destroyedWhileRunning;
        }
        stop();
    }
    int channelCount() override {
        waitIfHangingIn(FakeMicrophone::Step::channelCount);
        return mic_->channels;
    }
    bool start(CaptureFunction capture, QString* errorText) override {
        waitIfHangingIn(FakeMicrophone::Step::start);
        std::lock_guard lock(mic_->mutex);
        if (!mic_->startError.isEmpty()) {
            *errorText = mic_->startError;
            failure_ = mic_->startFailure;
            return false;
        }
        mic_->capture = std::move(capture);
        mic_->lostReason.clear();
        running_ = true;
        ++mic_->started;
        ++mic_->running;
        return true;
    }
    audio::CaptureFailure startFailure() const override { return failure_; }
    QString lostReason() const override {
        std::lock_guard lock(mic_->mutex);
        return running_ ? mic_->lostReason : QString();
    }
    void setServerOnly(bool serverOnly) override {
        std::lock_guard lock(mic_->mutex);
        mic_->serverOnly.push_back(serverOnly);
    }
    void stop() override {
        if (running_) {
            waitIfHangingIn(FakeMicrophone::Step::stop);
        }
        std::lock_guard lock(mic_->mutex);
        if (running_) {
            mic_->capture = nullptr;
            running_ = false;
            --mic_->running;
        }
    }
    bool isRunning() const override { return running_ && lostReason().isEmpty(); }

  private:
    void waitIfHangingIn(FakeMicrophone::Step step) {
        if (mic_->hangsIn == step && mic_->hang) {
            mic_->hang->wait();
        }
    }

    std::shared_ptr<FakeMicrophone> mic_;
    std::atomic<bool> running_{false};
    audio::CaptureFailure failure_ = audio::CaptureFailure::none;
};

// Answers permission requests as a test wants: at once, or when the test says.
struct FakePermission {
    enum class Mode { grant, deny, hold };
    Mode mode = Mode::grant;
    int asked = 0;
    std::vector<std::function<void(bool)>> held;

    std::function<void(std::function<void(bool)>)> provider() {
        return [this](std::function<void(bool)> answer) {
            ++asked;
            if (mode == Mode::hold) {
                held.push_back(std::move(answer));
            } else {
                answer(mode == Mode::grant);
            }
        };
    }
};

// The desk's clock moved by hand, counting the reads the tap thread makes (one
// per buffer the slap test looks at), so a test knows a buffer was examined
// without running the event loop.
class CountingClock final : public DeskClock {
  public:
    double mediaTime() const override {
        const double now = manual.mediaTime();
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            tapReads.fetch_add(1, std::memory_order_release);
        }
        return now;
    }
    QDateTime wallTime() const override { return manual.wallTime(); }
    std::unique_ptr<DeskTimer> makeTimer() override { return manual.makeTimer(); }

    // Waits, without running the event loop, until the tap has examined `count` buffers.
    bool waitForTapReads(int count) const {
        for (int waited = 0; waited < 5000; ++waited) {
            if (tapReads.load(std::memory_order_acquire) >= count) {
                return true;
            }
            QThread::msleep(1);
        }
        return false;
    }

    mutable test::ManualClock manual;
    mutable std::atomic<int> tapReads{0};
};

// A model on the offline device with a fake microphone and permission.
struct SlapDesk {
    explicit SlapDesk(bool systemPermission = false) {
        VorlixViewModel::Environment environment;
        environment.makeOutputDevice = [this] {
            auto offline = std::make_unique<audio::OfflineDevice>(256);
            device = offline.get();
            return offline;
        };
        environment.makeCaptureDevice = [mic = mic] { return std::make_unique<FakeCaptureDevice>(mic); };
        if (!systemPermission) {
            environment.requestMicrophonePermission = permission.provider();
        }
        environment.clock = clock;
        environment.documentsFolder = documents.path();
        environment.flashPresenter = &flashes;
        model = std::make_unique<VorlixViewModel>(std::move(environment));
    }

    bool waitForStatus(const QString& status) {
        return test::waitUntil([&] { return model->chassisSlapStatus.get() == status; });
    }

    std::shared_ptr<FakeMicrophone> mic = std::make_shared<FakeMicrophone>();
    FakePermission permission;
    std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>();
    QTemporaryDir documents;
    test::FlashRecorder flashes;
    audio::OfflineDevice* device = nullptr;
    std::unique_ptr<VorlixViewModel> model;
};

// A detector on its own, with a clock the test sets and the events it sent.
struct DetectorBench {
    DetectorBench() {
        Detector::Services services;
        services.requestPermission = permission.provider();
        services.makeCaptureDevice = [mic = mic] { return std::make_unique<FakeCaptureDevice>(mic); };
        services.monotonicNow = [this] {
            ++clockReads;
            return now.load();
        };
        services.makeTimer = [this] { return clock.makeTimer(); };
        detector = std::make_unique<Detector>([this](const Event& event) { events.push_back(event); },
                                              std::move(services));
    }
    bool knock(float level, double at) {
        now = at;
        return detector->handleMicBuffer(square(level));
    }

    std::shared_ptr<FakeMicrophone> mic = std::make_shared<FakeMicrophone>();
    FakePermission permission;
    test::ManualClock clock;
    std::atomic<double> now{0.0};
    // One per buffer the slap test looked at.
    std::atomic<int> clockReads{0};
    std::vector<Event> events;
    std::unique_ptr<Detector> detector;
};

} // namespace

// --- the slap test ---

TEST(ChassisSlapTest, JumpThresholdsFromASilentBaseline) {
    struct Case {
        float rms;
        bool fires;
    };
    const Case cases[] = {
        {0.05f, true},
        {0.04f, false},
        {0.0427f, true},
        // The buffer already counts in the baseline (0.0426 − 0.015·0.0426 < 0.042).
        {0.0426f, false},
        {0.016f, false},
        {0.005f, false},
        {0.0f, false},
        {1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rms);
        DetectorBench bench;
        EXPECT_EQ(bench.knock(c.rms, 10.0), c.fires);
    }
}

TEST(ChassisSlapTest, LevelStaysAtOrBelowTheFloorNeverFires) {
    // Whatever the baseline, a buffer at or below 0.016 RMS never fires.
    for (float baseline : {0.0f, 0.01f}) {
        DetectorBench bench;
        for (int i = 0; i < 500; ++i) {
            bench.knock(baseline, 1.0 + 0.01 * i);
        }
        EXPECT_FALSE(bench.knock(0.016f, 100.0));
    }
}

TEST(ChassisSlapTest, BaselineFollowsTheLevelSlowly) {
    // One quiet buffer lifts the baseline by 0.015 of its level, enough to hold
    // back a jump that fires from silence.
    DetectorBench quietFirst;
    EXPECT_FALSE(quietFirst.knock(0.04f, 1.0));
    EXPECT_FALSE(quietFirst.knock(0.0428f, 2.0));
    DetectorBench fromSilence;
    EXPECT_TRUE(fromSilence.knock(0.0428f, 2.0));

    // Over a steady hum the baseline settles on the hum: a jump of 0.05 above it
    // fires, 0.04 does not.
    DetectorBench hum;
    double t = 0.0;
    for (int i = 0; i < 1500; ++i) {
        hum.knock(0.3f, t += 0.01);
    }
    EXPECT_FALSE(hum.knock(0.3f, t += 1.0));
    EXPECT_FALSE(hum.knock(0.34f, t += 1.0));
    EXPECT_TRUE(hum.knock(0.35f, t += 1.0));
}

TEST(ChassisSlapTest, FiresAtMostOncePerRefractoryInterval) {
    DetectorBench bench;
    struct Step {
        double at;
        bool fires;
    };
    // Loud buffers; the held-back ones do not restart the interval, and the
    // first fires however early the monotonic clock is.
    const Step steps[] = {{0.0, true}, {0.2, false}, {0.3, true}, {0.5, false}, {0.59, false}, {0.61, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        EXPECT_EQ(bench.knock(1.0f, step.at), step.fires);
    }

    DetectorBench twoKnocks;
    EXPECT_TRUE(twoKnocks.knock(0.8f, 1000.0));
    EXPECT_FALSE(twoKnocks.knock(0.8f, 1000.2));
}

TEST(ChassisSlapTest, OnlyChannelZeroCounts) {
    struct Case {
        audio::AudioBuffer buffer;
        bool fires;
    };
    const Case cases[] = {
        {square(0.0f, 1.0f), false},
        {square(1.0f, 0.0f), true},
        {square(0.5f, 0.0f, 1), true},
    };
    for (const Case& c : cases) {
        DetectorBench bench;
        bench.now = 5.0;
        EXPECT_EQ(bench.detector->handleMicBuffer(c.buffer), c.fires);
    }
}

TEST(ChassisSlapTest, BuffersWithoutSamplesAreIgnored) {
    DetectorBench bench;
    bench.now = 1.0;
    for (const audio::AudioBuffer& empty :
         {audio::AudioBuffer(2, 0), audio::AudioBuffer(0, 512), audio::AudioBuffer()}) {
        EXPECT_FALSE(bench.detector->handleMicBuffer(empty));
    }
    // The baseline is untouched: a jump that fires only from silence still fires.
    EXPECT_TRUE(bench.knock(0.0427f, 2.0));
}

TEST(ChassisSlapTest, FiredEventIsQueuedToTheMainThreadWithItsCaption) {
    DetectorBench bench;
    std::vector<Qt::HANDLE> deliveredOn;
    auto detector = std::make_unique<Detector>(
        [&](const Event& event) {
            deliveredOn.push_back(QThread::currentThreadId());
            bench.events.push_back(event);
        },
        Detector::Services{bench.permission.provider(), {}, [&] { return bench.now.load(); }, {}});
    bench.now = 3.0;
    bool fired = false;
    std::thread tapThread([&] { fired = detector->handleMicBuffer(square(0.6f)); });
    tapThread.join();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(bench.events.empty()); // never delivered synchronously
    // Also not synchronously when the test runs on the main thread.
    bench.now = 4.0;
    EXPECT_TRUE(detector->handleMicBuffer(square(0.6f)));
    EXPECT_TRUE(bench.events.empty());
    ASSERT_TRUE(test::waitUntil([&] { return bench.events.size() == 2; }));
    for (const Event& event : bench.events) {
        EXPECT_EQ(event.kind, Event::Kind::fired);
        EXPECT_EQ(event.text, QStringLiteral("Mic · lid tap / slap"));
        EXPECT_EQ(event.detector, detector->serial());
    }
    for (Qt::HANDLE thread : deliveredOn) {
        EXPECT_EQ(thread, QThread::currentThreadId());
    }
    EXPECT_NE(detector->serial(), bench.detector->serial());
}

TEST(ChassisSlapTest, NothingIsDeliveredAfterTheDetectorIsGone) {
    auto delivered = std::make_shared<int>(0);
    auto detector = std::make_unique<Detector>([delivered](const Event&) { ++*delivered; },
                                               Detector::Services{[](auto) {}, {}, [] { return 1.0; }, {}});
    detector->start();
    EXPECT_TRUE(detector->handleMicBuffer(square(1.0f)));
    detector.reset();
    test::spinEventLoop(30);
    EXPECT_EQ(*delivered, 0);
}

// Opening the default input may hang on a stalled sound server; the opening must not hold a
// thread of Qt's global pool meanwhile, or every paint that borrows one would hang with it,
// nor one of the background pool, which the quit waits for.
TEST(ChassisSlapTest, AnOpeningThatHangsHoldsNoThreadOfQtsPoolsOrTheQuit) {
    const UnjoinedWork::Tally work;
    auto hang = std::make_shared<Hang>();
    DetectorBench bench;
    bench.mic->hang = hang;
    bench.mic->hangsIn = FakeMicrophone::Step::channelCount;
    bench.detector->start();
    ASSERT_TRUE(hang->waitUntilReached(1));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_TRUE(backgroundPool().waitForDone(kLongestAnswerMs)) << "the quit would wait for the opening";
    hang->release();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !bench.events.empty() && bench.events.back().text == Detector::listeningText; }));
    bench.detector.reset();
    EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestAnswerMs));
    EXPECT_EQ(bench.mic->running, 0);
}

TEST(ChassisSlapTest, StartReportsStartingAndResetsTheSlapTest) {
    DetectorBench bench;
    bench.permission.mode = FakePermission::Mode::hold;
    EXPECT_TRUE(bench.knock(1.0f, 50.0));
    EXPECT_FALSE(bench.knock(1.0f, 50.1));
    bench.detector->start();
    EXPECT_EQ(bench.permission.asked, 1);
    // A fresh run forgets the last fire and the baseline.
    EXPECT_TRUE(bench.knock(0.0427f, 50.1));
    ASSERT_TRUE(test::waitUntil([&] { return bench.events.size() == 3; }));
    test::spinEventLoop(20);
    EXPECT_EQ(bench.events.size(), 3u);
    EXPECT_EQ(bench.events[0].kind, Event::Kind::fired);
    EXPECT_EQ(bench.events[1].kind, Event::Kind::status);
    EXPECT_EQ(bench.events[1].text, QStringLiteral("Starting…"));
    EXPECT_EQ(bench.events[2].kind, Event::Kind::fired);
    EXPECT_EQ(bench.mic->made, 0); // nothing opened before the answer
}

// --- the switch and its status line ---

TEST(ChassisSlapTest, StatusLineWalksThroughEachOutcome) {
    struct Case {
        const char* name;
        FakePermission::Mode permission;
        int channels;
        QString startError;
        QString status;
        int devicesMade;
        int running;
    };
    const Case cases[] = {
        {"refused",
         FakePermission::Mode::deny,
         2,
         {},
         QStringLiteral("Microphone denied — System Settings → Privacy → Microphone"),
         0,
         0},
        {"no input channels", FakePermission::Mode::grant, 0, {}, QStringLiteral("No mic input"), 1, 0},
        {"start fails", FakePermission::Mode::grant, 2, QStringLiteral("Device or resource busy."),
         QStringLiteral("Mic engine: Device or resource busy."), 1, 0},
        {"listening",
         FakePermission::Mode::grant,
         2,
         {},
         QStringLiteral("Mic on — tap or pat the lid (near mic) for kick"),
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlapDesk desk;
        desk.permission.mode = c.permission;
        desk.mic->channels = c.channels;
        desk.mic->startError = c.startError;
        VorlixViewModel& model = *desk.model;
        QSignalSpy slapChanges(&model, &VorlixViewModel::slapChanged);

        model.setChassisSlapEnabled(true);
        EXPECT_TRUE(model.chassisSlapEnabled);
        EXPECT_EQ(model.chassisSlapStatus.get(), QStringLiteral("Starting…"));
        EXPECT_EQ(desk.permission.asked, 1);
        ASSERT_TRUE(desk.waitForStatus(c.status)) << model.chassisSlapStatus.get().toStdString();
        test::spinEventLoop(30);
        EXPECT_EQ(model.chassisSlapStatus.get(), c.status);
        EXPECT_TRUE(model.chassisSlapEnabled); // only the user turns it off
        EXPECT_EQ(desk.mic->made, c.devicesMade);
        EXPECT_EQ(desk.mic->running, c.running);
        EXPECT_GE(slapChanges.count(), 3);

        model.setChassisSlapEnabled(false);
        EXPECT_FALSE(model.chassisSlapEnabled);
        EXPECT_EQ(model.chassisSlapStatus.get(), QString());
        // Stopped off the main thread, at once.
        EXPECT_TRUE(test::waitUntil([&] { return desk.mic->running == 0; }, kLongestAnswerMs));
        test::spinEventLoop(30);
        EXPECT_EQ(model.chassisSlapStatus.get(), QString());
    }
}

TEST(ChassisSlapTest, WithNoPermissionToAskTheInputSaysWhatBecameOfIt) {
    // No application-level permission here: what the opening of the input meets is said. Only
    // an input that the sound server or the system refuses is "denied".
    using Failure = audio::CaptureFailure;
    struct Case {
        const char* name;
        int channels;
        Failure failure;
        QString startError;
        QString status;
    };
    const Case cases[] = {
        {"no input channels", 0, Failure::other, {}, QStringLiteral("No mic input")},
        {"the server has no source", 2, Failure::noInput, QStringLiteral("No such entity"),
         QStringLiteral("No mic input")},
        {"the server refuses us", 2, Failure::refused, QStringLiteral("Access denied"),
         QStringLiteral("Microphone denied — System Settings → Privacy → Microphone")},
        {"no sound server at all", 2, Failure::noServer,
         QStringLiteral(
             "The audio input could not be opened (pulse: Connection refused; alsa: no input device)."),
         QStringLiteral("Mic engine: The audio input could not be opened (pulse: Connection refused; alsa: "
                        "no input device).")},
        {"the device is busy", 2, Failure::other, QStringLiteral("Device or resource busy."),
         QStringLiteral("Mic engine: Device or resource busy.")},
        {"listening",
         2,
         Failure::other,
         {},
         QStringLiteral("Mic on — tap or pat the lid (near mic) for kick")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlapDesk desk(true);
        desk.mic->channels = c.channels;
        desk.mic->startError = c.startError;
        desk.mic->startFailure = c.failure;
        desk.model->setChassisSlapEnabled(true);
        EXPECT_TRUE(desk.waitForStatus(c.status)) << desk.model->chassisSlapStatus.get().toStdString();
        EXPECT_TRUE(desk.model->chassisSlapEnabled);
    }
}

TEST(ChassisSlapTest, SwitchingOnAgainReplacesTheDetectorAndAsksAgain) {
    SlapDesk desk;
    VorlixViewModel& model = *desk.model;
    model.setChassisSlapEnabled(true);
    ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
    model.setChassisSlapEnabled(true);
    EXPECT_EQ(model.chassisSlapStatus.get(), QStringLiteral("Starting…"));
    EXPECT_EQ(desk.permission.asked, 2);
    ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
    EXPECT_EQ(desk.mic->made, 2);
    // The first input was stopped.
    EXPECT_TRUE(test::waitUntil([&] { return desk.mic->running == 1; }, kLongestAnswerMs));
    test::spinEventLoop(30);
    EXPECT_EQ(desk.mic->running, 1);
}

// An input that does not answer (its sound server hung) while it is probed, started or
// stopped: switching the trigger off and on and closing the desk are answered at once,
// and what was let go stops and releases every input once it answers.
TEST(ChassisSlapTest, NeitherTheSwitchNorTheCloseWaitsForAnInputThatDoesNotAnswer) {
    using Step = FakeMicrophone::Step;
    struct Case {
        const char* name;
        Step step;
        // A switch-on behind an opening that hangs waits its turn, and opens nothing once the
        // desk has closed; a stop that hangs holds back no opening.
        int devicesMade;
    };
    for (const Case& c :
         {Case{"its channels never come", Step::channelCount, 1}, Case{"it never starts", Step::start, 1},
          Case{"it never stops while it listens", Step::stop, 2}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally work;
        auto hang = std::make_shared<Hang>();
        std::shared_ptr<FakeMicrophone> mic;
        {
            SlapDesk desk;
            mic = desk.mic;
            mic->hang = hang;
            VorlixViewModel& model = *desk.model;
            if (c.step == Step::stop) {
                model.setChassisSlapEnabled(true);
                ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
            }
            mic->hangsIn = c.step;
            if (c.step != Step::stop) {
                EXPECT_LT(millisecondsOf([&] { model.setChassisSlapEnabled(true); }), kLongestAnswerMs);
                ASSERT_TRUE(hang->waitUntilReached(1));
            }
            EXPECT_LT(millisecondsOf([&] { model.setChassisSlapEnabled(false); }), kLongestAnswerMs);
            EXPECT_EQ(model.chassisSlapStatus.get(), QString());
            if (c.step == Step::stop) {
                ASSERT_TRUE(hang->waitUntilReached(1));
            }
            EXPECT_LT(millisecondsOf([&] { model.setChassisSlapEnabled(true); }), kLongestAnswerMs);
            if (c.step == Step::stop) {
                ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
            }
            EXPECT_LT(millisecondsOf([&] { desk.model.reset(); }), kLongestAnswerMs);
        }
        hang->release();
        ASSERT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestAnswerMs));
        EXPECT_EQ(mic->made, c.devicesMade);
        EXPECT_EQ(mic->running, 0);
        EXPECT_EQ(mic->destroyedWhileRunning, 0);
    }
}

// Quick clicking while the input's opening hangs on a server that does not answer: each
// switch-on takes the place of the one waiting, so the desk keeps one thread for it however
// often the switch goes, and once the server answers the last switch-on listens.
TEST(ChassisSlapTest, SwitchingOnWhileAnOpeningHangsAddsNoThread) {
    const UnjoinedWork::Tally work;
    auto hang = std::make_shared<Hang>();
    SlapDesk desk(true);
    desk.mic->hang = hang;
    desk.mic->hangsIn = FakeMicrophone::Step::start;
    VorlixViewModel& model = *desk.model;
    model.setChassisSlapEnabled(true);
    ASSERT_TRUE(hang->waitUntilReached(1));
    for (int click = 0; click < 100; ++click) {
        model.setChassisSlapEnabled(false);
        model.setChassisSlapEnabled(true);
    }
    EXPECT_EQ(work.unfinished(), 1) << "switch-ons behind the hanging opening started threads";
    EXPECT_EQ(desk.mic->made, 1);

    desk.mic->hangsIn = FakeMicrophone::Step::none;
    hang->release();
    ASSERT_TRUE(desk.waitForStatus(Detector::listeningText)) << model.chassisSlapStatus.get().toStdString();
    EXPECT_EQ(desk.mic->made, 2);
    EXPECT_TRUE(test::waitUntil([&] { return desk.mic->running == 1; }, kLongestAnswerMs));
    model.setChassisSlapEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestAnswerMs));
    EXPECT_EQ(desk.mic->running, 0);
}

// Where no thread can be started for the input's opening, the run ends with an engine error
// that says so, and nothing is thrown at the switch; nor at the opener, where the input's own
// thread cannot be started.
TEST(ChassisSlapTest, AThreadThatCannotBeStartedFailsTheRunWithAStatusLine) {
    DetectorBench bench;
    OpeningInput opening(std::make_shared<audio::InputNode>(std::make_unique<FakeCaptureDevice>(bench.mic)));
    bool thrown = false;
    bool inputStarted = true;
    QString inputError;
    const bool confined = test::runWhereNoThreadStarts([&] {
        try {
            bench.detector->start();
            inputStarted = opening.start(&inputError);
        } catch (...) {
            thrown = true;
        }
    });
    if (!confined) {
        GTEST_SKIP() << "this machine lets no thread take another user's identity";
    }
    EXPECT_FALSE(thrown);
    ASSERT_TRUE(test::waitUntil([&] { return bench.events.size() == 2; }));
    EXPECT_EQ(bench.events[0].text, Detector::startingText);
    EXPECT_TRUE(bench.events[1].text.startsWith(Detector::engineErrorPrefix +
                                                QStringLiteral("No thread could be started")))
        << bench.events[1].text.toStdString();
    EXPECT_FALSE(inputStarted);
    EXPECT_TRUE(inputError.startsWith(QStringLiteral("No thread could be started")))
        << inputError.toStdString();
    EXPECT_EQ(bench.mic->running, 0);
}

// A detector stopped while its input's stop waits (its server hung), kept for a later
// start: the input still delivers, and none of it reaches the slap test once stop() has
// returned.
TEST(ChassisSlapTest, NoBufferReachesTheSlapTestOnceStopReturnsThoughTheInputStillDelivers) {
    const UnjoinedWork::Tally work;
    auto hang = std::make_shared<Hang>();
    DetectorBench bench;
    bench.mic->hang = hang;
    bench.now = 10.0;
    bench.detector->start();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !bench.events.empty() && bench.events.back().text == Detector::listeningText; }));
    bench.mic->hangsIn = FakeMicrophone::Step::stop;
    EXPECT_LT(millisecondsOf([&] { bench.detector->stop(); }), kLongestAnswerMs);
    ASSERT_TRUE(hang->waitUntilReached(1));
    const int examined = bench.clockReads.load();
    const std::size_t sent = bench.events.size();
    for (int knock = 0; knock < 4; ++knock) {
        EXPECT_TRUE(bench.mic->feed(square(knock % 2 == 0 ? 0.0f : 1.0f)));
    }
    test::spinEventLoop(50);
    EXPECT_EQ(bench.clockReads.load(), examined);
    EXPECT_EQ(bench.events.size(), sent);
    hang->release();
    ASSERT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestAnswerMs));
    EXPECT_EQ(bench.mic->running, 0);
}

// A run whose permission or input does not answer within the limit ends as an engine error
// on the limit's stroke, the switch still on. A late permission is let go; an input that
// answers late is let go too, and the run offers the input to the server again behind it,
// trying the server alone, so that it listens once the server answers.
TEST(ChassisSlapTest, ARunWithoutAnAnswerWithinTheLimitEndsAsAnEngineErrorAndListensOnceTheServerAnswers) {
    using Step = FakeMicrophone::Step;
    struct Case {
        const char* name;
        Step step; // none: the permission never answers
        int devicesMade;
        QString finally;
    };
    const double limit = std::chrono::duration<double>(Detector::answerLimit).count();
    const double look = std::chrono::duration<double>(Detector::watchInterval).count();
    ASSERT_EQ(limit, 5.0);
    EXPECT_EQ(Detector::noAnswerText,
              QStringLiteral("Mic engine: The sound server did not answer within 5 s."));
    for (const Case& c :
         {Case{"the permission never answers", Step::none, 0, Detector::noAnswerText},
          Case{"the input's channels never come", Step::channelCount, 2, Detector::listeningText},
          Case{"the input never starts", Step::start, 2, Detector::listeningText}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally work;
        auto hang = std::make_shared<Hang>();
        SlapDesk desk;
        desk.mic->hang = hang;
        desk.mic->hangsIn = c.step;
        desk.permission.mode =
            c.step == Step::none ? FakePermission::Mode::hold : FakePermission::Mode::grant;
        VorlixViewModel& model = *desk.model;
        model.setChassisSlapEnabled(true);
        if (c.step != Step::none) {
            ASSERT_TRUE(hang->waitUntilReached(1));
        }
        desk.clock->manual.advance(limit - 0.001);
        test::spinEventLoop(30);
        EXPECT_EQ(model.chassisSlapStatus.get(), Detector::startingText);
        desk.clock->manual.advance(0.001);
        EXPECT_TRUE(desk.waitForStatus(Detector::noAnswerText))
            << model.chassisSlapStatus.get().toStdString();
        EXPECT_TRUE(model.chassisSlapEnabled);
        // The next look offers the input again, behind the opening that hangs.
        desk.clock->manual.advance(look);
        test::spinEventLoop(30);
        EXPECT_EQ(desk.mic->made, c.step == Step::none ? 0 : 1);

        if (c.step == Step::none) {
            ASSERT_EQ(desk.permission.held.size(), 1u);
            desk.permission.held[0](true);
        }
        desk.mic->hangsIn = Step::none;
        hang->release();
        EXPECT_TRUE(desk.waitForStatus(c.finally)) << model.chassisSlapStatus.get().toStdString();
        test::spinEventLoop(30);
        EXPECT_EQ(model.chassisSlapStatus.get(), c.finally);
        EXPECT_EQ(desk.mic->made, c.devicesMade);
        EXPECT_TRUE(
            test::waitUntil([&] { return desk.mic->running == c.devicesMade / 2; }, kLongestAnswerMs));
        if (c.devicesMade == 2) {
            EXPECT_EQ(desk.mic->serverOnlyMade(), (std::vector<bool>{false, true}));
        }
        model.setChassisSlapEnabled(false);
        ASSERT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestAnswerMs));
        EXPECT_EQ(desk.mic->running, 0);
    }
}

// A listening input that stops by itself (its sound server went away) or delivers nothing for
// the limit ends its run as an engine error that says why, and the run offers the input to the
// server again at each look, the server alone, saying nothing new while no server answers; once
// one takes it, the trigger listens and fires again.
TEST(ChassisSlapTest, AnInputThatStopsOrFallsSilentEndsAsAnEngineErrorAndListensOnceAServerTakesIt) {
    enum class Loss { serverGone, silent };
    struct Case {
        const char* name;
        Loss loss;
        QString status;
    };
    const double look = std::chrono::duration<double>(Detector::watchInterval).count();
    const double silence = std::chrono::duration<double>(Detector::silentInputLimit).count();
    EXPECT_EQ(Detector::silentInputText,
              QStringLiteral("Mic engine: The microphone delivered nothing for 5 s."));
    for (const Case& c :
         {Case{"its server went away", Loss::serverGone,
               QStringLiteral("Mic engine: The sound server went away (Connection terminated).")},
          Case{"it delivers nothing", Loss::silent, Detector::silentInputText}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally work;
        SlapDesk desk(true);
        VorlixViewModel& model = *desk.model;
        QSignalSpy flashes(&desk.flashes, &test::FlashRecorder::flashed);
        LogCapture log("vorlix.audio");
        model.setChassisSlapEnabled(true);
        ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
        // Buffers come while the server is there: no look finds the input silent.
        for (double waited = 0.0; waited < 2 * silence; waited += look) {
            ASSERT_TRUE(desk.mic->feed(square(0.0f)));
            ASSERT_TRUE(desk.clock->waitForTapReads(static_cast<int>(waited / look) + 1));
            desk.clock->manual.advance(look);
        }
        test::spinEventLoop(30);
        ASSERT_EQ(model.chassisSlapStatus.get(), Detector::listeningText);

        desk.mic->failStarts(
            QStringLiteral("The audio input could not be opened (pulse: Connection refused)."),
            audio::CaptureFailure::noServer);
        if (c.loss == Loss::serverGone) {
            desk.mic->lose(QStringLiteral("The sound server went away (Connection terminated)."));
            desk.clock->manual.advance(look);
        } else {
            desk.clock->manual.advance(silence - look);
            test::spinEventLoop(30);
            EXPECT_EQ(model.chassisSlapStatus.get(), Detector::listeningText)
                << "silent for less than the limit";
            desk.clock->manual.advance(2 * look);
        }
        ASSERT_TRUE(desk.waitForStatus(c.status)) << model.chassisSlapStatus.get().toStdString();
        EXPECT_TRUE(model.chassisSlapEnabled);
        EXPECT_TRUE(test::waitUntil([&] { return desk.mic->running == 0; }, kLongestAnswerMs));
        // No server takes the input, look after look, and the line stands.
        for (int looks = 0; desk.mic->made < 5 && looks < 50; ++looks) {
            desk.clock->manual.advance(look);
            const int made = desk.mic->made;
            test::waitUntil([&] { return desk.mic->made > made; }, 100);
        }
        EXPECT_GE(desk.mic->made, 5);
        test::spinEventLoop(30);
        EXPECT_EQ(model.chassisSlapStatus.get(), c.status);
        const std::vector<bool> serverOnly = desk.mic->serverOnlyMade();
        ASSERT_GE(serverOnly.size(), 2u);
        EXPECT_FALSE(serverOnly.front());
        EXPECT_TRUE(std::all_of(serverOnly.begin() + 1, serverOnly.end(), [](bool only) { return only; }));

        desk.mic->failStarts(QString(), audio::CaptureFailure::other);
        for (int looks = 0; model.chassisSlapStatus.get() != Detector::listeningText && looks < 50; ++looks) {
            desk.clock->manual.advance(look);
            test::waitUntil([&] { return model.chassisSlapStatus.get() == Detector::listeningText; }, 100);
        }
        ASSERT_EQ(model.chassisSlapStatus.get(), Detector::listeningText);
        EXPECT_EQ(desk.mic->running, 1);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Vorlix: microphone input stopped: ") +
                                         c.status.mid(Detector::engineErrorPrefix.size())))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Vorlix: microphone input reconnected")));
        ASSERT_TRUE(desk.mic->feed(square(1.0f)));
        EXPECT_TRUE(test::waitUntil([&] { return flashes.count() == 1; }));
        model.setChassisSlapEnabled(false);
        EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, kLongestAnswerMs));
    }
}

TEST(ChassisSlapTest, PermissionAnsweredAfterTheSwitchWentOffOpensNothing) {
    SlapDesk desk;
    VorlixViewModel& model = *desk.model;
    desk.permission.mode = FakePermission::Mode::hold;
    model.setChassisSlapEnabled(true);
    model.setChassisSlapEnabled(false);
    ASSERT_EQ(desk.permission.held.size(), 1u);
    std::thread answerer([&] { desk.permission.held[0](true); });
    answerer.join();
    test::spinEventLoop(50);
    EXPECT_EQ(desk.mic->made, 0);
    EXPECT_EQ(desk.mic->running, 0);
    EXPECT_FALSE(model.chassisSlapEnabled);
    EXPECT_EQ(model.chassisSlapStatus.get(), QString());

    // The same for a run replaced by a newer one: only the newer answer counts.
    model.setChassisSlapEnabled(true);
    model.setChassisSlapEnabled(true);
    ASSERT_EQ(desk.permission.held.size(), 3u);
    desk.permission.held[1](true);
    test::spinEventLoop(50);
    EXPECT_EQ(desk.mic->made, 0);
    EXPECT_EQ(model.chassisSlapStatus.get(), QStringLiteral("Starting…"));
    desk.permission.held[2](true);
    EXPECT_TRUE(desk.waitForStatus(Detector::listeningText));
    EXPECT_EQ(desk.mic->made, 1);
    EXPECT_EQ(desk.mic->running, 1);
}

TEST(ChassisSlapTest, AnOldDetectorsQueuedStatusNeverOverwritesTheCurrentOne) {
    SlapDesk desk;
    VorlixViewModel& model = *desk.model;
    // The first detector is refused at once; its lines are still queued when the switch goes off.
    desk.permission.mode = FakePermission::Mode::deny;
    model.setChassisSlapEnabled(true);
    model.setChassisSlapEnabled(false);
    test::spinEventLoop(50);
    EXPECT_EQ(model.chassisSlapStatus.get(), QString());

    // The next one listens at once; a newer one waits for its answer while the
    // older one's "Mic on" is still queued.
    desk.permission.mode = FakePermission::Mode::grant;
    model.setChassisSlapEnabled(true);
    desk.permission.mode = FakePermission::Mode::hold;
    model.setChassisSlapEnabled(true);
    test::spinEventLoop(50);
    EXPECT_EQ(model.chassisSlapStatus.get(), QStringLiteral("Starting…"));
    ASSERT_EQ(desk.permission.held.size(), 1u);
    desk.permission.held[0](false);
    EXPECT_TRUE(desk.waitForStatus(Detector::deniedText));
    test::spinEventLoop(30);
    EXPECT_EQ(model.chassisSlapStatus.get(), Detector::deniedText);
    EXPECT_TRUE(test::waitUntil([&] { return desk.mic->running == 0; }, kLongestAnswerMs));
}

// --- knocks through the model ---

TEST(ChassisSlapTest, AKnockPlaysTheKickAndFlashes) {
    SlapDesk desk;
    VorlixViewModel& model = *desk.model;
    model.setChassisSlapEnabled(true);
    ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
    EXPECT_FALSE(model.isAudioGraphBuilt());
    QSignalSpy flashes(&desk.flashes, &test::FlashRecorder::flashed);

    for (float level : {0.0f, 0.0f, 0.0f, 0.7f, 0.0f, 0.0f}) {
        ASSERT_TRUE(desk.mic->feed(square(level)));
    }
    ASSERT_TRUE(test::waitUntil([&] { return flashes.count() >= 1; }));
    test::spinEventLoop(50);
    ASSERT_EQ(flashes.count(), 1); // the kick's own pad flash stays off
    const QList<QVariant> flash = flashes.front();
    EXPECT_EQ(flash[0].toString(), QStringLiteral("CHASSIS SLAP"));
    EXPECT_EQ(flash[1].toString(), QStringLiteral("Kick drum"));
    EXPECT_DOUBLE_EQ(flash[2].toDouble(), 0.92);
    EXPECT_EQ(flash[3].toString(), QStringLiteral("Mic · lid tap / slap"));
    EXPECT_EQ(model.chassisSlapStatus.get(), Detector::listeningText);

    // The kick is queued on pad 0 and sounds.
    ASSERT_TRUE(model.isAudioGraphBuilt());
    const auto& pads = model.audioNodes().padPlayers;
    EXPECT_EQ(pads[0]->queuedItemCount(), 1);
    for (std::size_t i = 1; i < pads.size(); ++i) {
        EXPECT_EQ(pads[i]->queuedItemCount(), 0);
    }
    EXPECT_GT(desk.device->render(4096).peakMagnitude(), 0.2f);
}

TEST(ChassisSlapTest, TheRefractoryIntervalRunsOnTheDeskClock) {
    SlapDesk desk;
    VorlixViewModel& model = *desk.model;
    model.setChassisSlapEnabled(true);
    ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
    QSignalSpy flashes(&desk.flashes, &test::FlashRecorder::flashed);
    desk.mic->feed(square(1.0f));
    ASSERT_TRUE(desk.clock->waitForTapReads(1));
    desk.clock->manual.advance(0.25);
    desk.mic->feed(square(1.0f)); // held back
    ASSERT_TRUE(desk.clock->waitForTapReads(2));
    desk.clock->manual.advance(0.06);
    desk.mic->feed(square(1.0f));
    ASSERT_TRUE(test::waitUntil([&] { return flashes.count() >= 2; }));
    test::spinEventLoop(50);
    EXPECT_EQ(flashes.count(), 2);
}

TEST(ChassisSlapTest, AReplacedDetectorsQueuedKickIsDropped) {
    SlapDesk desk;
    VorlixViewModel& model = *desk.model;
    model.setChassisSlapEnabled(true);
    ASSERT_TRUE(desk.waitForStatus(Detector::listeningText));
    QSignalSpy flashes(&desk.flashes, &test::FlashRecorder::flashed);
    desk.mic->feed(square(1.0f));
    desk.mic->feed(square(0.0f));
    // Once the second buffer is examined, the first one's kick is queued.
    ASSERT_TRUE(desk.clock->waitForTapReads(2));
    desk.permission.mode = FakePermission::Mode::hold;
    model.setChassisSlapEnabled(true);
    test::spinEventLoop(50);
    EXPECT_EQ(flashes.count(), 0);
    EXPECT_FALSE(model.isAudioGraphBuilt());
}

TEST(ChassisSlapTest, InputStopsBeforeItsDetectorGoesAway) {
    // Buffers keep streaming from the device thread while the trigger is switched
    // and the model destroyed; nothing may reach a detector that is gone.
    SlapDesk desk;
    std::atomic<bool> feeding{true};
    std::thread deviceThread([&] {
        bool loud = false;
        while (feeding) {
            desk.mic->feed(square(loud ? 0.9f : 0.0f));
            loud = !loud;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    desk.model->setChassisSlapEnabled(true);
    EXPECT_TRUE(desk.waitForStatus(Detector::listeningText));
    desk.model->setChassisSlapEnabled(false);
    desk.model->setChassisSlapEnabled(true);
    EXPECT_TRUE(desk.waitForStatus(Detector::listeningText));
    test::spinEventLoop(30);
    desk.model.reset();
    EXPECT_TRUE(test::waitUntil([&] { return desk.mic->running == 0; }, kLongestAnswerMs));
    test::spinEventLoop(30);
    feeding = false;
    deviceThread.join();
    EXPECT_EQ(desk.mic->made, 2);
    EXPECT_EQ(desk.mic->destroyedWhileRunning, 0);
    EXPECT_FALSE(desk.mic->feed(square(1.0f)));
}
