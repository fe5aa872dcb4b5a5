#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorlix::test {

// Holds whoever reaches it until the test lets it go, as a sound server that stopped
// answering holds its client. It lets go by itself after two seconds, so that code that
// waits for it fails its test instead of holding it for good.
class Hang {
  public:
    Hang()
        : watchdog_([this] {
              std::unique_lock lock(mutex_);
              changed_.wait_for(lock, std::chrono::seconds(2), [this] { return released_; });
              released_ = true;
              changed_.notify_all();
          }) {}
    ~Hang() {
        release();
        watchdog_.join();
    }
    Hang(const Hang&) = delete;
    Hang& operator=(const Hang&) = delete;

    void wait() {
        std::unique_lock lock(mutex_);
        ++reached_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Callers that have reached it so far.
    int reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    // Waits, without running the event loop, until `count` callers have reached it.
    bool waitUntilReached(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(1), [&] { return reached_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int reached_ = 0;
    std::thread watchdog_;
};

} // namespace vorlix::test
