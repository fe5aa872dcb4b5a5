#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

namespace vorlix {

// Work that may wait on a service outside the desk for as long as that service hangs: a sound
// server that took the connection and stopped answering holds whoever asks it. Such work runs
// on a thread of its own that nothing joins. Its owner may wait for it within a bound and then
// let it go, and the quit never waits for it, as it does for the background pool. So the work
// shares the ownership of everything it touches, and what it has to say reaches the main
// thread through postToMainThread, which does nothing once the application has gone.
//
// Nothing here throws: when no thread can be started (the system's limit on threads or memory
// reached), the work does not run, what it held is released at once, and the caller is told.
class UnjoinedWork {
  public:
    // The unended works started while it is in force on a thread, and the works those start in
    // turn, each until what it held has been released. A test counts what it caused with it,
    // whatever works other tests left running.
    class Tally {
      public:
        // In force on the calling thread until it is destroyed.
        Tally();
        ~Tally();
        Tally(const Tally&) = delete;
        Tally& operator=(const Tally&) = delete;

        int unfinished() const;

      private:
        std::shared_ptr<std::atomic<int>> count_;
        std::shared_ptr<std::atomic<int>> outer_;
    };

    class Lane;

    // Starts `work` on a thread of its own. When none can be started, the work is released
    // unrun, started() is false, the work counts as ended and `errorText` says why.
    explicit UnjoinedWork(std::function<void()> work, QString* errorText = nullptr);
    // Lets the work go on alone.
    ~UnjoinedWork();
    UnjoinedWork(const UnjoinedWork&) = delete;
    UnjoinedWork& operator=(const UnjoinedWork&) = delete;

    bool started() const { return started_; }
    // Whether the work has ended, and released what it held, waiting for it `limit` at most.
    bool waitFor(std::chrono::milliseconds limit) const;

    // Work that no one waits for at all; false, and the work released unrun, when no thread
    // could be started.
    static bool start(std::function<void()> work, QString* errorText = nullptr);

    // What a thread that could not be started (`error`, as std::thread throws it) is said as.
    static QString noThreadText(const std::system_error& error);

  private:
    struct State;
    std::shared_ptr<State> state_;
    bool started_ = false;
};

// Work that one owner asks for again and again, of which only the latest is wanted, and that
// may wait on a service as long as it hangs, such as opening the input of the switch a user
// flips: it runs one piece at a time on one unjoined thread at most, which ends when none is
// left. A piece offered while another runs waits for it, in place of any piece that was
// waiting (dropped unrun, what it held released). So however often the owner asks while a
// piece hangs, the lane keeps one thread and one piece waiting.
class UnjoinedWork::Lane {
  public:
    Lane();
    // The pieces still to run go on alone.
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Runs `piece` once the piece under way, if any, has ended. False, and the piece released
    // unrun, when the lane's thread was needed and could not be started (`errorText` says why).
    bool offer(std::function<void()> piece, QString* errorText = nullptr);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vorlix
