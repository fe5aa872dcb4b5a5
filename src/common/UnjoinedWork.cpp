#include "common/UnjoinedWork.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vorlix {

namespace {

std::atomic<int> unfinishedWorks{0};

} // namespace

struct UnjoinedWork::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

UnjoinedWork::UnjoinedWork(std::function<void()> work) : state_(std::make_shared<State>()) {
    unfinishedWorks.fetch_add(1, std::memory_order_acq_rel);
    std::thread([state = state_, work = std::move(work)]() mutable {
        work();
        // What the work held goes here, on its own thread, before it counts as ended.
        work = nullptr;
        unfinishedWorks.fetch_sub(1, std::memory_order_acq_rel);
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->ended.notify_all();
    }).detach();
}

UnjoinedWork::~UnjoinedWork() = default;

bool UnjoinedWork::waitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, limit, [this] { return state_->done; });
}

void UnjoinedWork::start(std::function<void()> work) {
    const UnjoinedWork letGo(std::move(work));
}

int UnjoinedWork::unfinished() {
    return unfinishedWorks.load(std::memory_order_acquire);
}

} // namespace vorlix
