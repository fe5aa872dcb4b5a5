#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vorlix {

// Work that may wait on a service outside the desk for as long as that service hangs: a sound
// server that took the connection and stopped answering holds whoever asks it. Such work runs
// on a thread of its own that nothing joins. Its owner may wait for it within a bound and then
// let it go, and the quit never waits for it, as it does for the background pool. So the work
// shares the ownership of everything it touches, and what it has to say reaches the main
// thread through postToMainThread, which does nothing once the application has gone.
class UnjoinedWork {
  public:
    explicit UnjoinedWork(std::function<void()> work);
    // Lets the work go on alone.
    ~UnjoinedWork();
    UnjoinedWork(const UnjoinedWork&) = delete;
    UnjoinedWork& operator=(const UnjoinedWork&) = delete;

    // Whether the work has ended, waiting for it `limit` at most.
    bool waitFor(std::chrono::milliseconds limit) const;

    // Work that no one waits for at all.
    static void start(std::function<void()> work);
    // Works of the process that have not ended, let go or not, including what they held.
    static int unfinished();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vorlix
