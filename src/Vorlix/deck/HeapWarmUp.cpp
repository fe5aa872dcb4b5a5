#include "Vorlix/deck/HeapWarmUp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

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
constexpr std::uintptr_t largePageSize = std::uintptr_t{2} << 20;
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
    // A block this large gets a mapping of its own; given back, it teaches the allocator
    // that blocks of its size come back, as a program that takes them again and again does,
    // so the next one comes from the heap and the heap is no longer trimmed below twice its
    // size. Taken whole, the heap grows in one step with a page or two written, not one
    // page per block of a size the heap gives anyway. (Volatile: a block taken and given
    // back untouched may otherwise be left out altogether.)
    void* volatile mapped = std::malloc(bytes);
    std::free(mapped);
    void* block = std::malloc(bytes);
    const std::uintptr_t heapAfter = heapEnd();
    const bool onTheHeap = block != nullptr && address(block) + bytes <= heapAfter;
    std::uintptr_t from = address(block);
    std::uintptr_t to = from + bytes;
    std::free(block);
    if (!onTheHeap) {
        state_->ready = true;
        return;
    }
    from = (from + pageSize - 1) & ~(pageSize - 1);
    to &= ~(pageSize - 1);
    // Where the system offers them on request, the block lies on large pages: one page
    // supplied then stands for 512 small ones, at about the cost of one.
    const std::uintptr_t largeFrom = (from + largePageSize - 1) & ~(largePageSize - 1);
    const std::uintptr_t largeTo = to & ~(largePageSize - 1);
    if (largeFrom < largeTo) {
        madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_HUGEPAGE);
    }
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
}

bool HeapWarmUp::waitUntilReady(int milliseconds) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->ready; });
    return state_->ready;
}

} // namespace vorlix
