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
// Larger than the allocator keeps in its per-thread caches, so that given back it joins the
// free heap around it.
constexpr std::size_t pinBytes = std::size_t{64} << 10;

std::uintptr_t heapEnd() {
    return static_cast<std::uintptr_t>(syscall(SYS_brk, 0));
}

std::uintptr_t address(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

// Supplies the pages from `from` to `to` by writing to each a change of nothing: an atomic
// "or 0" of its first byte, which the processor keeps whole against the main thread's own
// writes to that byte, so whatever it writes meanwhile stays. Such a write takes a page
// fault, which locks only the heap's own mapping. A request to the system to supply pages
// (madvise) holds the address space's lock while it runs, which every new mapping of the
// main thread (a font file, a library) must wait for, and a large page takes milliseconds
// to supply on a virtual machine. The heap must stay in place while this runs (the pin), so
// nothing here can fail.
bool writeNothingTo(std::uintptr_t from, std::uintptr_t to) {
    for (std::uintptr_t page = from; page < to; page += pageSize) {
        __atomic_fetch_or(reinterpret_cast<unsigned char*>(page), static_cast<unsigned char>(0),
                          __ATOMIC_RELAXED);
    }
    return true;
}

// Asks the system to supply the pages as a write would, leaving their bytes alone: safe
// even where the heap may shrink meanwhile (the request then fails).
bool askForPages(std::uintptr_t from, std::uintptr_t to) {
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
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
    // A small block right above the big one, kept while the warm-up runs: however much the
    // main thread gives back meanwhile, the heap is not trimmed back into pages being made
    // ready.
    void* pin = std::malloc(pinBytes);
    const std::uintptr_t heapAfter = heapEnd();
    const bool onTheHeap = block != nullptr && address(block) + bytes <= heapAfter;
    const bool pinned = onTheHeap && pin != nullptr && address(pin) >= address(block) + bytes &&
                        address(pin) + pinBytes <= heapAfter;
    std::uintptr_t from = address(block);
    std::uintptr_t to = from + bytes;
    std::free(block);
    if (pinned) {
        pin_ = pin;
    } else {
        std::free(pin);
    }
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
    thread_ = std::thread([state = state_, from, to, pinned] {
        std::uintptr_t next = from;
        std::unique_lock lock(state->mutex);
        while (!state->stopping && next < to) {
            const std::uintptr_t end = std::min(to, next + pagesAtATime * pageSize);
            lock.unlock();
            const bool supplied = pinned ? writeNothingTo(next, end) : askForPages(next, end);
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
    std::free(pin_);
}

bool HeapWarmUp::waitUntilReady(int milliseconds) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return state_->ready; });
    return state_->ready;
}

} // namespace vorlix
