#include "Vorlix/deck/HeapWarmUp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>
#define VORLIX_HEAP_WARM_UP 1
#endif

namespace vorlix {

struct HeapWarmUp::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool ready = false;
};

namespace {

#ifdef VORLIX_HEAP_WARM_UP

constexpr std::uintptr_t pageSize = 4096;
// The allocator's own defaults for its growth step and for the free top it keeps.
constexpr int defaultTopPad = 128 * 1024;
constexpr int defaultTrimThreshold = 128 * 1024;
// While warming, the free top is kept up to this: what was made ready is never handed back
// while this thread still writes to it.
constexpr int warmTrimThreshold = 256 << 20;
// A heap that has not grown by then never will during start-up.
constexpr std::chrono::seconds longestWait{10};

std::uintptr_t heapEnd() {
    return static_cast<std::uintptr_t>(syscall(SYS_brk, 0));
}

// One locked add of nothing per page: the system supplies the page for a write, and a byte
// the main thread writes at the same moment keeps its value.
__attribute__((no_sanitize("address", "thread"))) void touch(std::uintptr_t from, std::uintptr_t to) {
    for (std::uintptr_t page = from; page < to; page += pageSize) {
        __atomic_fetch_add(reinterpret_cast<volatile unsigned char*>(page), 0, __ATOMIC_RELAXED);
    }
}

#endif

} // namespace

HeapWarmUp::HeapWarmUp(std::size_t bytes) : state_(std::make_shared<State>()) {
#ifdef VORLIX_HEAP_WARM_UP
    const std::uintptr_t start = (heapEnd() + pageSize - 1) & ~(pageSize - 1);
    mallopt(M_TRIM_THRESHOLD, warmTrimThreshold);
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    thread_ = std::thread([state = state_, start, limit = start + bytes] {
        const auto deadline = std::chrono::steady_clock::now() + longestWait;
        std::uintptr_t next = start;
        std::unique_lock lock(state->mutex);
        while (!state->stopping && next < limit && std::chrono::steady_clock::now() < deadline) {
            const std::uintptr_t end = std::min(heapEnd(), limit);
            if (next >= end) {
                // The heap grows with the main thread's next allocation.
                state->changed.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            // A few pages at a time, so that stopping never waits long.
            const std::uintptr_t to = std::min(end, next + 64 * pageSize);
            lock.unlock();
            touch(next, to);
            next = to;
            lock.lock();
        }
        state->ready = next >= limit;
        state->changed.notify_all();
        // What is ready stays until the warm-up ends.
        state->changed.wait(lock, [&state] { return state->stopping; });
        mallopt(M_TOP_PAD, defaultTopPad);
        mallopt(M_TRIM_THRESHOLD, defaultTrimThreshold);
    });
#else
    (void)bytes;
#endif
}

HeapWarmUp::~HeapWarmUp() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool HeapWarmUp::waitUntilReady(int milliseconds) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->ready; });
    return state_->ready;
}

} // namespace vorlix
