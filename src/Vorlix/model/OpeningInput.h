#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

namespace vorlix::audio {
class InputNode;
}

namespace vorlix {

// An input that work off the main thread opens while its owner may let it go at any moment.
// Whichever of the two comes second stops it: the opener, once its start has returned, when the
// owner let it go meanwhile; the owner, once the input has opened. Either way the stop may wait
// for the sound server, so it never runs on the owner's thread.
class OpeningInput {
  public:
    explicit OpeningInput(std::shared_ptr<audio::InputNode> input);
    OpeningInput(const OpeningInput&) = delete;
    OpeningInput& operator=(const OpeningInput&) = delete;

    const std::shared_ptr<audio::InputNode>& input() const { return input_; }

    // The opener: starts the input. A thread it needs that cannot be started fails the start,
    // `errorText` saying so, instead of throwing out of the opener.
    bool start(QString* errorText);
    // The opener, once the input's start has returned: true while the owner still wants the
    // input, which is then the owner's to let go; otherwise it is stopped here.
    bool opened();
    // The owner: the input is no longer wanted. Its tap is removed at once (after a delivery in
    // progress); opened already, it is stopped on unjoined work, which is waited for `wait` at
    // most; still opening, its opener stops it.
    void letGo(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    // Removes the tap of an input that runs and stops the input on unjoined work, waiting for
    // that `wait` at most, so that a sound server that answers finds it stopped on return.
    static void letGoRunning(std::shared_ptr<audio::InputNode> input,
                             std::chrono::milliseconds wait = std::chrono::milliseconds(0));

  private:
    std::mutex lock_;
    const std::shared_ptr<audio::InputNode> input_;
    bool opening_ = true;
    bool wanted_ = true;
};

} // namespace vorlix
