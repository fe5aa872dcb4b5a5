// What the model makes of its output's health: the engine counts as stopped once the
// stream failed, a lost output as reconnecting, a desk started before the sound server as
// waiting for one, and underruns are logged as one line at most every ten seconds.
#include "Vorlix/support/LogCapture.h"
#include "Vorlix/support/ModelFixture.h"

#include "support/ScriptedOutputDevice.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorlix;

namespace {

// A desk whose output is the scripted device, its health in the test's hands.
test::ModelFixture::Adjust onScriptedOutput(std::shared_ptr<audio::DeviceHealth> health) {
    return [health](VorlixViewModel::Environment& environment) {
        environment.makeOutputDevice = [health] {
            return std::make_unique<test::ScriptedOutputDevice>(health);
        };
    };
}

} // namespace

TEST(ModelOutputHealth, UnderrunsAreLoggedAsOneLineAtMostEveryTenSecondsAndAFailedStreamStopsTheEngine) {
    auto health = std::make_shared<audio::DeviceHealth>();
    test::ModelFixture desk(256, onScriptedOutput(health));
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

// An output that the device opens again after a loss: the state follows at the next look
// at the output's health, each change announced and logged once.
TEST(ModelOutputHealth, ALostOutputIsAnnouncedAndLoggedAsItGoesAndComesBack) {
    using State = VorlixViewModel::AudioEngineState;
    auto health = std::make_shared<audio::DeviceHealth>();
    test::ModelFixture desk(256, onScriptedOutput(health));
    VorlixViewModel& model = *desk.model;
    QSignalSpy changes(&model, &VorlixViewModel::audioEngineChanged);
    EXPECT_EQ(model.audioEngineState(), State::starting);
    model.prepareAudioEngineIfNeeded();
    EXPECT_EQ(model.audioEngineState(), State::running);
    ASSERT_EQ(changes.count(), 1);
    test::LogCapture log("vorlix.audio");

    const QString away = QStringLiteral("The sound server went away (Connection terminated).");
    const QString ended = QStringLiteral("The sound server ended the output stream (Entity killed).");
    struct Step {
        const char* name;
        bool running;
        bool reconnecting;
        QString error;
        std::uint64_t underruns;
        State state;
        QStringList logLines;
    };
    const QString lost = QStringLiteral("Vorlix: audio output lost, reconnecting: ") + away;
    // The stream's last underrun as the server went is told once a stream plays again.
    const QString oneUnderrun =
        QStringLiteral("Vorlix: audio output underruns: 1 more, 1 in all; buffer now 768 "
                       "frames, output latency 20.3 ms");
    const std::vector<Step> steps = {
        {"the server goes away", false, true, away, 1, State::reconnecting, {lost}},
        {"it stays away", false, true, away, 1, State::reconnecting, {}},
        {"it is back", true, false, {}, 1, State::running, {"Vorlix: audio output reconnected", oneUnderrun}},
        {"it plays on", true, false, {}, 1, State::running, {}},
        {"it goes away again", false, true, away, 1, State::reconnecting, {lost}},
        {"the output ends for good",
         false,
         false,
         ended,
         1,
         State::stopped,
         {QStringLiteral("Vorlix: audio output stopped: ") + ended}},
    };
    health->bufferFrames = 768;
    health->outputLatencySeconds = 0.0203;
    State before = State::running;
    for (const Step& step : steps) {
        const qsizetype announced = changes.count();
        const QStringList earlier = log.lines();
        health->running = step.running;
        health->reconnecting = step.reconnecting;
        health->error = step.error;
        health->underruns = step.underruns;
        desk.clock->advance(1.0);
        EXPECT_EQ(model.audioEngineState(), step.state) << step.name;
        EXPECT_EQ(model.isAudioEngineRunning(), step.state == State::running) << step.name;
        EXPECT_EQ(changes.count() - announced, step.state != before ? 1 : 0) << step.name;
        EXPECT_EQ(log.lines().mid(earlier.size()).join(QLatin1Char('\n')).toStdString(),
                  step.logLines.join(QLatin1Char('\n')).toStdString())
            << step.name;
        before = step.state;
    }
    model.shutdown();
    EXPECT_EQ(model.audioEngineState(), State::stopped);
}

// A desk started before any sound server: the engine starts, its graph rendering unheard,
// and waits for one, which is no failure; the wait is said once however long it lasts, and
// so is the server's coming.
TEST(ModelOutputHealth, ADeskStartedBeforeTheSoundServerWaitsForOneAndSaysSoOnce) {
    using State = VorlixViewModel::AudioEngineState;
    const QString refused = QStringLiteral(
        "The audio output could not be opened (pulse: Connection refused; alsa: no output device).");
    auto health = std::make_shared<audio::DeviceHealth>();
    health->waitingForServer = true;
    health->error = refused;
    test::ModelFixture desk(256, onScriptedOutput(health));
    VorlixViewModel& model = *desk.model;
    QSignalSpy changes(&model, &VorlixViewModel::audioEngineChanged);
    test::LogCapture log("vorlix.audio");
    model.prepareAudioEngineIfNeeded();
    EXPECT_EQ(model.audioEngineState(), State::waitingForSoundServer);
    EXPECT_FALSE(model.isAudioEngineRunning());
    EXPECT_TRUE(model.audioEngineError().isEmpty()) << "no start failure";
    EXPECT_TRUE(model.audioNodes().engine->isRunning()) << "the graph renders meanwhile";
    const QStringList waiting = {
        QStringLiteral("Vorlix: no sound server yet, the audio output waits for one: ") + refused};
    EXPECT_EQ(log.lines(), waiting);
    EXPECT_EQ(changes.count(), 1);

    for (int second = 0; second < 30; ++second) {
        desk.clock->advance(1.0);
    }
    EXPECT_EQ(model.audioEngineState(), State::waitingForSoundServer);
    EXPECT_EQ(log.lines(), waiting);
    EXPECT_EQ(changes.count(), 1);

    health->waitingForServer = false;
    health->running = true;
    health->error.clear();
    desk.clock->advance(1.0);
    EXPECT_EQ(model.audioEngineState(), State::running);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(log.lines(),
              waiting + QStringList{QStringLiteral("Vorlix: a sound server took the audio output")});
}

// The output makes its first offer off the main thread: the desk counts as starting
// meanwhile, announcing and logging nothing, and tells how the offer went within a
// twentieth of a second of its end, not at the meters' next look at the output a second
// later; only a wait for the server is logged.
TEST(ModelOutputHealth, TheOutputsFirstOfferIsToldSoonAfterItEnds) {
    using State = VorlixViewModel::AudioEngineState;
    const QString unanswered = QStringLiteral("The audio output could not be opened (pulse: Timeout).");
    struct Case {
        const char* name;
        bool running;
        bool waitingForServer;
        QString error;
        State state;
        QStringList logLines;
    };
    const std::vector<Case> cases = {
        {"a server takes the stream", true, false, {}, State::running, {}},
        {"no server answers",
         false,
         true,
         unanswered,
         State::waitingForSoundServer,
         {QStringLiteral("Vorlix: no sound server yet, the audio output waits for one: ") + unanswered}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto health = std::make_shared<audio::DeviceHealth>();
        health->starting = true;
        test::ModelFixture desk(256, onScriptedOutput(health));
        VorlixViewModel& model = *desk.model;
        QSignalSpy changes(&model, &VorlixViewModel::audioEngineChanged);
        test::LogCapture log("vorlix.audio");
        model.prepareAudioEngineIfNeeded();
        desk.clock->advance(0.2); // past the meters' first look at the output
        EXPECT_EQ(model.audioEngineState(), State::starting);
        EXPECT_FALSE(model.isAudioEngineRunning());
        EXPECT_TRUE(model.audioNodes().engine->isRunning()) << "the engine started";
        EXPECT_EQ(changes.count(), 0);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

        health->starting = false;
        health->running = c.running;
        health->waitingForServer = c.waitingForServer;
        health->error = c.error;
        const std::string told = c.logLines.join(QLatin1Char('\n')).toStdString();
        desk.clock->advance(0.05);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(model.audioEngineState(), c.state);
        EXPECT_EQ(log.lines().join(QLatin1Char('\n')).toStdString(), told);
        desk.clock->advance(3.0);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(log.lines().join(QLatin1Char('\n')).toStdString(), told);
    }
}
