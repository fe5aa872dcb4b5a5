// A sound server that takes connections and never answers (the private server stopped
// with SIGSTOP): the desk's main thread is never held while its output, the knock
// trigger's microphone or the system-audio capture waits for the server, nor when the desk
// closes, and the desk is heard once the server goes on.
#include "Vorlix/support/DeskPlayback.h"
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "Vorlix/model/LevelMeters.h"
#include "Vorlix/model/VorlixChassisSlapDetector.h"
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/devices/PulseOutputDevice.h"
#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"

#include "common/BackgroundWork.h"
#include "common/UnjoinedWork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;
using State = VorlixViewModel::AudioEngineState;

namespace {

// Far beyond any turn of a correct desk's event loop on a loaded machine, far below the
// seconds a server that does not answer holds a caller.
constexpr auto kLongestHold = 1000ms;
// The desk's making and the engine's start, its sounds synthesized on the way (a few
// hundred milliseconds in a sanitizer build): half the time a start that waited for the
// server would give it to answer.
constexpr auto kLongestStart = 2500ms;
static_assert(2 * kLongestStart <= audio::PulseOutputDevice::kConnectTimeout);
// The output's first offer waits this long for the server, and the desk announces what the
// output says within a few of its checks.
constexpr auto kFirstAnswer =
    std::chrono::duration_cast<std::chrono::milliseconds>(audio::SystemOutputDevice::kFirstAnswerLimit);
constexpr auto kAnnounced = 250ms;
// How often the desk asks a playing output how it is.
constexpr auto kHealthCheck =
    std::chrono::milliseconds(static_cast<int>(LevelMeters::healthCheckIntervalSeconds * 1000));

// The longest the main thread went without turning its event loop, as a timer asking
// every 10 ms sees it.
class MainThreadWatch {
  public:
    MainThreadWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(10);
    }
    std::chrono::milliseconds longestHold() const {
        return std::chrono::milliseconds(std::max(longest_, since_.elapsed()));
    }

  private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Milliseconds `action` took.
template <typename Action> std::chrono::milliseconds timeOf(Action action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return std::chrono::milliseconds(timer.elapsed());
}

// Whether one more connection than `before` comes to wait on the stopped server for its answer
// within two seconds: work the desk started has reached the server.
bool oneMoreWaitsOnTheServer(int before) {
    return before >= 0 &&
           test::waitUntil([before] { return test::connectionsWaitingOnAudioServer() > before; },
                           static_cast<int>((2 * kLongestHold).count()));
}

// The stopped server goes on after `limit` whatever the test does, so that a desk that waits
// for it fails the test instead of holding it for good.
class ServerGoesOnWithin {
  public:
    explicit ServerGoesOnWithin(std::chrono::milliseconds limit)
        : watchdog_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  test::continueAudioServer();
              }
          }) {}
    ~ServerGoesOnWithin() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watchdog_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watchdog_;
};

// A desk on the system output, its engine started within kLongestStart; `pactl` in place of
// the system's when given.
std::unique_ptr<VorlixViewModel> startSystemDesk(const QTemporaryDir& documents, const QString& pactl = {}) {
    QElapsedTimer starting;
    starting.start();
    VorlixViewModel::Environment environment = VorlixViewModel::Environment::system();
    environment.documentsFolder = documents.path();
    if (!pactl.isEmpty()) {
        environment.pactlCommand = pactl;
    }
    auto model = std::make_unique<VorlixViewModel>(environment);
    QCoreApplication::processEvents(); // the library's restore
    model->prepareAudioEngineIfNeeded();
    EXPECT_LT(starting.elapsed(), kLongestStart.count()) << "the start waited on the server";
    return model;
}

// With the server stopped and the desk's work waiting on it: switching off, switching on again
// and closing the desk are each answered within a second, the application's quit finds
// nothing to wait for, and once the server goes on, the work let go ends.
void expectNothingHeldWhileTheServerIsStopped(std::unique_ptr<VorlixViewModel>& desk,
                                              const std::function<void()>& switchOff,
                                              const std::function<void()>& switchOn,
                                              const UnjoinedWork::Tally& work) {
    MainThreadWatch watch;
    EXPECT_LT(timeOf(switchOff), kLongestHold);
    EXPECT_LT(timeOf(switchOn), kLongestHold);
    test::spinEventLoop(100);
    EXPECT_LT(timeOf([&] { desk.reset(); }), kLongestHold);
    // What the application's quit waits for once its window has closed.
    EXPECT_LT(timeOf([] { EXPECT_TRUE(backgroundPool().waitForDone(kLongestHold.count())); }), kLongestHold);
    test::spinEventLoop(50);
    EXPECT_LT(watch.longestHold(), kLongestHold);

    ASSERT_TRUE(test::continueAudioServer());
    EXPECT_TRUE(test::waitUntil([&] { return work.unfinished() == 0; }, 2000));
    test::spinEventLoop(50);
}

} // namespace

TEST(StoppedServer, ADeskStartedWhileTheServerIsStoppedAnswersAtOnceWaitsAndIsHeardOnceItGoesOn) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    test::AudioServerGoesOnAfterwards serverGoesOn;
    ASSERT_TRUE(test::stopAudioServer());
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTemporaryDir documents;
    const std::unique_ptr<VorlixViewModel> desk = startSystemDesk(documents);
    QElapsedTimer sinceEngineStart;
    sinceEngineStart.start();
    VorlixViewModel& model = *desk;
    MainThreadWatch watch;
    // The first offer gives the server its second, and the desk says it waits right after.
    ASSERT_TRUE(test::waitUntil([&] { return model.audioEngineState() == State::waitingForSoundServer; },
                                (kFirstAnswer + kAnnounced).count()))
        << "state " << static_cast<int>(model.audioEngineState()) << " after " << watch.longestHold().count()
        << " ms held";
    EXPECT_GE(sinceEngineStart.elapsed(), (kFirstAnswer - kAnnounced).count());
    // On through the offers after the first, each given up unanswered.
    bool waitedThroughout = true;
    while (sinceStart.elapsed() < 7000) {
        test::spinEventLoop(20);
        waitedThroughout = waitedThroughout && model.audioEngineState() == State::waitingForSoundServer;
    }
    EXPECT_TRUE(waitedThroughout);
    EXPECT_LT(watch.longestHold(), kLongestHold);
    const QString why = model.outputHealth().error;
    EXPECT_FALSE(why.isEmpty()) << "the footer's tool tip tells why";
    // A server that is there is waited for: ALSA's default device may be its own plugin.
    EXPECT_FALSE(why.contains(QStringLiteral("alsa:")) || why.contains(QStringLiteral("jack:")))
        << why.toStdString();

    ASSERT_TRUE(test::continueAudioServer());
    // Taken by the offer under way, or by the next one.
    ASSERT_TRUE(test::waitUntil([&] { return model.outputHealth().running; },
                                (audio::SystemOutputDevice::kReconnectInterval + kAnnounced).count()))
        << "no stream once the server went on: " << model.outputHealth().error.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return model.audioEngineState() == State::running; },
                                (kHealthCheck + kAnnounced).count()));
    EXPECT_EQ(model.outputHealth().reconnects, 0u) << "a first stream is no reconnection";
    EXPECT_LT(watch.longestHold(), kLongestHold);

    EXPECT_TRUE(test::kickHeardThroughServer(model));
}

// The desk closed while the server is stopped: during the output's first offer, while it
// waits for the server, and after the server stopped under a playing desk.
TEST(StoppedServer, ClosingTheDeskWhileTheServerIsStoppedReturnsPromptly) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    enum class Moment { firstOffer, waiting, playing };
    struct Case {
        const char* name;
        Moment moment;
    };
    for (const Case& c : {Case{"during the first offer", Moment::firstOffer},
                          Case{"while waiting for the server", Moment::waiting},
                          Case{"after the server stopped under a playing desk", Moment::playing}}) {
        SCOPED_TRACE(c.name);
        test::AudioServerGoesOnAfterwards serverGoesOn;
        if (c.moment != Moment::playing) {
            ASSERT_TRUE(test::stopAudioServer());
        }
        QTemporaryDir documents;
        std::unique_ptr<VorlixViewModel> desk = startSystemDesk(documents);
        MainThreadWatch watch;
        if (c.moment == Moment::waiting) {
            ASSERT_TRUE(
                test::waitUntil([&] { return desk->audioEngineState() == State::waitingForSoundServer; },
                                (kFirstAnswer + kAnnounced).count()));
            test::spinEventLoop(1000); // into the next offer
        } else if (c.moment == Moment::playing) {
            ASSERT_TRUE(test::waitUntil([&] { return desk->audioEngineState() == State::running; }, 10000));
            desk->triggerPad(0, false);
            test::spinEventLoop(300);
            ASSERT_TRUE(test::stopAudioServer());
            test::spinEventLoop(300);
        }
        QElapsedTimer closing;
        closing.start();
        desk.reset();
        EXPECT_LT(closing.elapsed(), kLongestHold.count());
        test::spinEventLoop(50);
        EXPECT_LT(watch.longestHold(), kLongestHold);
        ASSERT_TRUE(test::continueAudioServer());
    }
}

// The knock trigger's microphone on a server that stops answering: the trigger listening and
// then the server stopped, and the server stopped and then the trigger switched on. Switching
// it off and on and closing the desk are answered within a second, the application's quit
// finds nothing of the microphone to wait for, and the work let go ends harmlessly once the
// server goes on.
TEST(StoppedServer, TheKnockTriggerNeverHoldsTheSwitchOrTheClose) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    enum class Moment { listening, beforeSwitchingOn };
    struct Case {
        const char* name;
        Moment moment;
    };
    for (const Case& c :
         {Case{"the trigger listening, then the server stopped", Moment::listening},
          Case{"the server stopped, then the trigger switched on", Moment::beforeSwitchingOn}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally work;
        test::AudioServerGoesOnAfterwards serverGoesOn;
        const ServerGoesOnWithin watchdog(4 * kLongestHold);
        QTemporaryDir documents;
        std::unique_ptr<VorlixViewModel> desk = startSystemDesk(documents);
        if (c.moment == Moment::listening) {
            desk->setChassisSlapEnabled(true);
            ASSERT_TRUE(test::waitUntil([&] {
                return desk->chassisSlapStatus.get() == VorlixChassisSlapDetector::listeningText;
            })) << desk->chassisSlapStatus.get().toStdString();
            ASSERT_TRUE(test::stopAudioServer());
            // The server answers nothing from here on: the capture thread's next read waits.
        } else {
            ASSERT_TRUE(test::stopAudioServer());
            const int waiting = test::connectionsWaitingOnAudioServer();
            desk->setChassisSlapEnabled(true);
            ASSERT_TRUE(oneMoreWaitsOnTheServer(waiting)) << "the probe never reached the server";
        }
        // The probes took turns, so none waits for good once the server answers.
        expectNothingHeldWhileTheServerIsStopped(
            desk, [&] { desk->setChassisSlapEnabled(false); }, [&] { desk->setChassisSlapEnabled(true); },
            work);
    }
}

// The system-audio capture on a server that stops answering: capturing and then the server
// stopped, and the server stopped and then the capture switched on, its look-up waiting or,
// with a pactl that knows the monitor at once, its input. Toggling it and closing the desk
// are answered within a second, the application's quit finds nothing of it to wait for, and
// the work let go ends once the server goes on.
TEST(StoppedServer, TheSystemAudioCaptureNeverHoldsTheToggleOrTheClose) {
    ASSERT_TRUE(test::audioServerAvailable()) << "the test command starts a private PulseAudio server";
    enum class Moment { capturing, beforeSwitchingOn, beforeSwitchingOnWithTheMonitorKnown };
    struct Case {
        const char* name;
        Moment moment;
    };
    for (const Case& c : {Case{"capturing, then the server stopped", Moment::capturing},
                          Case{"the server stopped, then the capture switched on", Moment::beforeSwitchingOn},
                          Case{"the server stopped, then the capture switched on with the monitor known",
                               Moment::beforeSwitchingOnWithTheMonitorKnown}}) {
        SCOPED_TRACE(c.name);
        const UnjoinedWork::Tally work;
        test::AudioServerGoesOnAfterwards serverGoesOn;
        QTemporaryDir documents;
        const QString knowingPactl = documents.filePath(QStringLiteral("pactl"));
        ASSERT_TRUE(test::writeExecutable(knowingPactl, R"(#!/bin/sh
case "$1" in
  get-default-sink) echo vorlix_test ;;
  list) printf '1\tvorlix_test.monitor\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tIDLE\n' ;;
esac
)"));
        std::unique_ptr<VorlixViewModel> desk = startSystemDesk(
            documents, c.moment == Moment::beforeSwitchingOnWithTheMonitorKnown ? knowingPactl : QString());
        // The capture opens only on a running engine.
        ASSERT_TRUE(test::waitUntil([&] { return desk->audioEngineState() == State::running; }, 10000));
        const ServerGoesOnWithin watchdog(4 * kLongestHold);
        if (c.moment == Moment::capturing) {
            desk->toggleSystemAudioCapture();
            ASSERT_TRUE(test::waitUntil([&] { return desk->isCapturingSystemAudio.get(); }))
                << desk->blackHoleInstallStatus.get().toStdString();
            ASSERT_TRUE(test::stopAudioServer());
            // The server answers nothing from here on: the capture's stream waits.
        } else {
            ASSERT_TRUE(test::stopAudioServer());
            const int waiting = test::connectionsWaitingOnAudioServer();
            EXPECT_LT(timeOf([&] { desk->toggleSystemAudioCapture(); }), kLongestHold);
            ASSERT_TRUE(oneMoreWaitsOnTheServer(waiting))
                << "neither the look-up nor the opening reached the server";
        }
        // Off and on again, or two toggles while the start waits.
        const auto toggle = [&] { desk->toggleSystemAudioCapture(); };
        expectNothingHeldWhileTheServerIsStopped(desk, toggle, toggle, work);
    }
}
