#pragma once

#include "Vorlix/model/DeskNodes.h"

#include "audio/devices/AudioDevice.h"
#include "audio/graph/AudioBuffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

class DeskClock;
class DeskTimer;

// The desk's engine and nodes as the features see them: made with the model, built and
// started the first time a feature needs sound, and watched for how the output does.
// Main thread only.
class DeskAudio {
  public:
    // How the engine is doing, as the deck's footer tells it.
    enum class State {
        starting,              // not built yet, or the output's first offer is under way
        running,               // plays out
        reconnecting,          // the output was lost; the graph plays on unheard until a server takes it
        waitingForSoundServer, // no server has taken the output yet; the graph plays unheard till one does
        stopped,               // the output ended for good, or the desk shut down
        failedToStart,         // startError() says why
    };
    static constexpr double underrunLogIntervalSeconds = 10.0;
    // While the output's first offer is under way, how often it is looked at: the footer
    // tells how it went at once, not at the next of the meters' looks.
    static constexpr double startCheckIntervalSeconds = 0.05;

    // `stateChanged` runs whenever state() changes.
    DeskAudio(std::unique_ptr<audio::AudioDevice> output, DeskClock& clock,
              std::function<void()> stateChanged);
    ~DeskAudio();
    DeskAudio(const DeskAudio&) = delete;
    DeskAudio& operator=(const DeskAudio&) = delete;

    audio::AudioEngine& engine() const { return *engine_; }
    const DeskNodes& nodes() const { return nodes_; }
    bool isBuilt() const { return nodes_.isBuilt(); }

    // Makes the pad and click sounds, attaches and connects the graph and starts the
    // engine. Does nothing once built; a failed start is told by state() and startError().
    void build(int padCount, int padQueueLimit);
    // Stops the engine for good (the desk's shutdown).
    void stop();

    const std::vector<std::shared_ptr<const audio::AudioBuffer>>& padBuffers() const { return padBuffers_; }
    const std::shared_ptr<const audio::AudioBuffer>& tickBuffer() const { return tickBuffer_; }

    State state() const;
    const QString& startError() const { return startError_; }
    audio::DeviceHealth outputHealth() const;
    // Looks at the output: announces a new state and logs underruns, at most one line
    // every underrunLogIntervalSeconds while the output plays.
    void checkOutputHealth();

  private:
    State stateWith(const audio::DeviceHealth& health) const;
    // Announces a new state, and logs how the output went or came back.
    void noteState(State state, const QString& reason = QString());

    DeskClock& clock_;
    std::function<void()> stateChanged_;
    std::unique_ptr<audio::AudioEngine> engine_;
    DeskNodes nodes_;
    std::vector<std::shared_ptr<const audio::AudioBuffer>> padBuffers_;
    std::shared_ptr<const audio::AudioBuffer> tickBuffer_;
    bool started_ = false;
    QString startError_;
    std::uint64_t reportedUnderruns_ = 0;
    std::optional<double> lastUnderrunReport_;
    State announcedState_ = State::starting;
    std::unique_ptr<DeskTimer> startCheck_;
};

} // namespace vorlix
