#include "Vorlix/deck/HeapWarmUp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__GLIBC__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(MADV_POPULATE_WRITE)
#define VORLIX_HEAP_WARM_UP 1
#endif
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
// Under the allocator's smallest threshold for giving a block a mapping of its own, so each
// comes from the heap.
constexpr std::size_t pieceBytes = 120 * 1024;
// Pages asked for at a time, so that stopping never waits long.
constexpr std::uintptr_t pagesAtATime = 64;

std::uintptr_t heapEnd() {
    return static_cast<std::uintptr_t>(syscall(SYS_brk, 0));
}

std::uintptr_t address(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

#endif

} // namespace

HeapWarmUp::HeapWarmUp(std::size_t bytes) : state_(std::make_shared<State>()) {
#ifdef VORLIX_HEAP_WARM_UP
    std::vector<void*> pieces;
    pieces.reserve(bytes / pieceBytes + 1);
    for (std::size_t taken = 0; taken < bytes; taken += pieceBytes) {
        pieces.push_back(std::malloc(pieceBytes));
    }
    // The last block taken stays taken until the warm-up ends: the ones given back lie below
    // it, so the heap's top cannot take them in and hand them back to the system.
    const std::uintptr_t heapAfter = heapEnd();
    fence_ = pieces.empty() ? nullptr : pieces.back();
    if (!pieces.empty()) {
        pieces.pop_back();
    }
    std::uintptr_t from = heapAfter;
    std::uintptr_t to = 0;
    bool onTheHeap = fence_ != nullptr && address(fence_) + pieceBytes <= heapAfter;
    for (void* piece : pieces) {
        // A block given a mapping of its own lies above the heap's end.
        onTheHeap = onTheHeap && piece != nullptr && address(piece) + pieceBytes <= heapAfter;
        if (piece != nullptr) {
            from = std::min(from, address(piece));
            to = std::max(to, address(piece) + pieceBytes);
        }
    }
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        std::free(*piece);
    }
    if (!onTheHeap || from >= to) {
        state_->ready = true;
        return;
    }
    from = (from + pageSize - 1) & ~(pageSize - 1);
    to &= ~(pageSize - 1);
    thread_ = std::thread([state = state_, from, to] {
        std::uintptr_t next = from;
        std::unique_lock lock(state->mutex);
        while (!state->stopping && next < to) {
            const std::uintptr_t end = std::min(to, next + pagesAtATime * pageSize);
            lock.unlock();
            // Supplies the pages as a write would, leaving their bytes alone: the main thread
            // may be writing to them already.
            const bool supplied =
                madvise(reinterpret_cast<void*>(next), end - next, MADV_POPULATE_WRITE) == 0;
            lock.lock();
            if (!supplied) {
                break;
            }
            next = end;
        }
        state->ready = true;
        state->changed.notify_all();
    });
#else
    (void)bytes;
    state_->ready = true;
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
    std::free(fence_);
}

bool HeapWarmUp::waitUntilReady(int milliseconds) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->ready; });
    return state_->ready;
}

} // namespace vorlix
