#include "common/UnjoinedWork.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vorlix {

namespace {

// The tally that counts the works this thread starts: the one in force on it, or, on a work's
// own thread, the one that counted that work.
thread_local std::shared_ptr<std::atomic<int>> tallyInForce;

} // namespace

UnjoinedWork::Tally::Tally()
    : count_(std::make_shared<std::atomic<int>>(0)), outer_(std::exchange(tallyInForce, count_)) {}

UnjoinedWork::Tally::~Tally() {
    tallyInForce = std::move(outer_);
}

int UnjoinedWork::Tally::unfinished() const {
    return count_->load(std::memory_order_acquire);
}

struct UnjoinedWork::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    void end() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
    }
};

UnjoinedWork::UnjoinedWork(std::function<void()> work, QString* errorText)
    : state_(std::make_shared<State>()) {
    std::shared_ptr<std::atomic<int>> tally = tallyInForce;
    if (tally) {
        tally->fetch_add(1, std::memory_order_acq_rel);
    }
    try {
        std::thread([state = state_, tally, work = std::move(work)]() mutable {
            tallyInForce = tally;
            work();
            // What the work held goes here, on its own thread, before it counts as ended.
            work = nullptr;
            if (tally) {
                tally->fetch_sub(1, std::memory_order_acq_rel);
            }
            state->end();
        }).detach();
        started_ = true;
    } catch (const std::system_error& error) {
        // The thread's copy of the work, and with it what the work held, has gone already.
        if (tally) {
            tally->fetch_sub(1, std::memory_order_acq_rel);
        }
        state_->end();
        if (errorText != nullptr) {
            *errorText = noThreadText(error);
        }
    }
}

UnjoinedWork::~UnjoinedWork() = default;

bool UnjoinedWork::waitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, limit, [this] { return state_->done; });
}

QString UnjoinedWork::noThreadText(const std::system_error& error) {
    return QStringLiteral("No thread could be started (%1).")
        .arg(QString::fromLocal8Bit(error.code().message().c_str()));
}

bool UnjoinedWork::start(std::function<void()> work, QString* errorText) {
    const UnjoinedWork letGo(std::move(work), errorText);
    return letGo.started();
}

struct UnjoinedWork::Lane::State {
    std::mutex mutex;
    std::function<void()> waiting;
    // A thread serves the lane; true whenever a piece waits.
    bool serving = false;

    // The lane's thread: each piece in turn, each released before the next begins.
    static void serve(const std::shared_ptr<State>& state) {
        for (;;) {
            std::function<void()> piece;
            {
                std::lock_guard lock(state->mutex);
                if (!state->waiting) {
                    state->serving = false;
                    return;
                }
                piece = std::move(state->waiting);
                state->waiting = nullptr;
            }
            piece();
            piece = nullptr;
        }
    }
};

UnjoinedWork::Lane::Lane() : state_(std::make_shared<State>()) {}

UnjoinedWork::Lane::~Lane() = default;

bool UnjoinedWork::Lane::offer(std::function<void()> piece, QString* errorText) {
    // Released once the lock is let go: what a piece holds may take its time to go.
    std::function<void()> dropped;
    std::lock_guard lock(state_->mutex);
    dropped = std::exchange(state_->waiting, std::move(piece));
    if (state_->serving) {
        return true;
    }
    // Started under the lock, so that no piece ever waits on a lane that nothing serves.
    if (!UnjoinedWork::start([state = state_] { State::serve(state); }, errorText)) {
        dropped = std::exchange(state_->waiting, nullptr);
        return false;
    }
    state_->serving = true;
    return true;
}

} // namespace vorlix
