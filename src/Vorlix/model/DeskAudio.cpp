// The engine and its nodes, their first build and the watch on the output.
#include "Vorlix/model/DeskAudio.h"

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Logging.h"
#include "Vorlix/model/VorlixSampleBuffers.h"

#include "audio/engine/AudioEngine.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/TimePitchNode.h"

#include <utility>

namespace vorlix {

using namespace vorlix::audio;

// The engine is given the output device, and since engine_ is declared before nodes_ it already
// exists when DeskNodes::make is handed it.
DeskAudio::DeskAudio(std::unique_ptr<AudioDevice> output, DeskClock& clock,
                     std::function<void()> stateChanged)
    : clock_(clock), stateChanged_(std::move(stateChanged)),
      engine_(std::make_unique<AudioEngine>(std::move(output))) {
    // Node objects exist from the start; nothing is attached, started or synthesized
    // until the graph is first needed.
    nodes_ = DeskNodes::make(*engine_);
}

DeskAudio::~DeskAudio() = default;

void DeskAudio::build(int padCount, int padQueueLimit) {
    // Returns at once once the nodes report they are built, so padBuffers_ is never filled a
    // second time.
    if (isBuilt()) {
        return;
    }
    // The pad sounds in pad order; a maker that returns no buffer is skipped, so later sounds move
    // up a place and padBuffers_ can hold fewer than these eight.
    for (auto make : {&VorlixSampleBuffers::kick, &VorlixSampleBuffers::snare, &VorlixSampleBuffers::hiHat,
                      &VorlixSampleBuffers::clap, &VorlixSampleBuffers::bassNote, &VorlixSampleBuffers::riser,
                      &VorlixSampleBuffers::chop, &VorlixSampleBuffers::airhorn}) {
        if (auto buffer = make()) {
            padBuffers_.push_back(std::move(buffer));
        }
    }
    tickBuffer_ = VorlixSampleBuffers::beatTick();
    nodes_.mainMixer->setVolume(1.0f);
    nodes_.build(padCount, padQueueLimit);
    nodes_.importTimePitch->setRate(1.0f);
    nodes_.importTimePitch->setPitch(0.0f);

    QString error;
    // An engine that gives no reason still leaves startError_ non-empty, because stateWith reads
    // an empty startError_ on an unstarted engine as stopped rather than failedToStart.
    if (!engine_->start(&error)) {
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: engine start failed: ") + error;
        startError_ = error.isEmpty() ? QStringLiteral("the output device did not start") : error;
        noteState(State::failedToStart);
        return;
    }
    // Set before the first check, since stateWith reports stopped while started_ is false.
    started_ = true;
    checkOutputHealth();
    // While the first offer is still under way, a repeating timer looks again every
    // startCheckIntervalSeconds until checkOutputHealth sees another state and stops it.
    if (announcedState_ == State::starting) {
        startCheck_ = clock_.makeTimer();
        startCheck_->start(intervalOfSeconds(startCheckIntervalSeconds), true,
                           [this] { checkOutputHealth(); });
    }
}

void DeskAudio::stop() {
    // The start check is stopped first so it announces nothing after the shutdown; noteState below
    // is given no reason, so this stopped is not logged.
    if (startCheck_) {
        startCheck_->stop();
    }
    engine_->stop();
    started_ = false;
    noteState(State::stopped);
}

DeskAudio::State DeskAudio::state() const {
    // An unstarted engine's device is not asked; the default health is never read, since stateWith
    // returns before its device checks.
    return stateWith(started_ ? outputHealth() : DeviceHealth{});
}

DeskAudio::State DeskAudio::stateWith(const DeviceHealth& health) const {
    // The first check that holds decides: a running engine whose device reports both starting and
    // running counts as starting.
    if (!nodes_.isBuilt()) {
        return State::starting;
    }
    if (!started_) {
        return startError_.isEmpty() ? State::stopped : State::failedToStart;
    }
    if (!engine_->isRunning()) {
        return State::stopped;
    }
    if (health.starting) {
        return State::starting;
    }
    if (health.running) {
        return State::running;
    }
    if (health.waitingForServer) {
        return State::waitingForSoundServer;
    }
    // A device that reports none of its flags counts as stopped.
    return health.reconnecting ? State::reconnecting : State::stopped;
}

DeviceHealth DeskAudio::outputHealth() const {
    return engine_->device().health();
}

void DeskAudio::checkOutputHealth() {
    const DeviceHealth health = outputHealth();
    // The reason only shows in the logs for a lost, waiting or stopped output.
    noteState(stateWith(health),
              health.error.isEmpty() ? QStringLiteral("the output stream ended.") : health.error);
    if (startCheck_ && announcedState_ != State::starting) {
        startCheck_->stop();
    }
    // With 3 underruns reported at 0 s, a count of 7 at 4 s is held back; a count of 9 at 12 s
    // logs 6 more, 9 in all.
    const double now = clock_.mediaTime();
    // A lost stream has no buffering to tell of; its underruns are told once one plays again.
    if (health.running && health.underruns > reportedUnderruns_ &&
        (!lastUnderrunReport_ || now - *lastUnderrunReport_ >= underrunLogIntervalSeconds)) {
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: audio output underruns: %1 more, %2 in all; buffer now %3 "
                              "frames, output latency %4 ms")
                   .arg(health.underruns - reportedUnderruns_)
                   .arg(health.underruns)
                   .arg(health.bufferFrames)
                   .arg(QString::number(health.outputLatencySeconds * 1000.0, 'f', 1));
        reportedUnderruns_ = health.underruns;
        lastUnderrunReport_ = now;
    }
}

void DeskAudio::noteState(State state, const QString& reason) {
    // The new state is recorded before comparing, so a repeat logs nothing and does not run
    // stateChanged_.
    const State before = std::exchange(announcedState_, state);
    if (state == before) {
        return;
    }
    // A stop is only logged when leaving a state in which the graph played, and only with a
    // reason.
    const bool wasPlaying =
        before == State::running || before == State::reconnecting || before == State::waitingForSoundServer;
    if (state == State::reconnecting) {
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: audio output lost, reconnecting: ") + reason;
    } else if (state == State::waitingForSoundServer) {
        qCWarning(vorlixAudio).noquote()
            << QStringLiteral("Vorlix: no sound server yet, the audio output waits for one: ") + reason;
    } else if (state == State::stopped && wasPlaying && !reason.isEmpty()) {
        qCWarning(vorlixAudio).noquote() << QStringLiteral("Vorlix: audio output stopped: ") + reason;
    } else if (state == State::running && before == State::reconnecting) {
        qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: audio output reconnected");
    } else if (state == State::running && before == State::waitingForSoundServer) {
        qCInfo(vorlixAudio).noquote() << QStringLiteral("Vorlix: a sound server took the audio output");
    }
    // Runs for every change of announced state, also the ones that log nothing.
    if (stateChanged_) {
        stateChanged_();
    }
}

} // namespace vorlix
