#pragma once

#include <cstddef>
#include <memory>
#include <thread>

namespace vorlix {

// Heap memory the main thread is about to use, made ready by a thread of its own. The first
// write to a page of a process's heap waits for the system to supply the page, and on a
// virtual machine that costs up to 15 µs a page: building and painting the deck's first
// frame grows the heap by megabytes, page by page, all on the main thread. While a warm-up
// runs, the allocator grows its heap in one large step and keeps what it has, and this
// thread writes to every page of that step (leaving its bytes as they are) before the main
// thread gets there. Once the warm-up ends the allocator's usual growth and trimming come
// back. With an allocator other than the system's the heap never grows and nothing is done.
class HeapWarmUp {
  public:
    // What the deck's first frame grows the heap by, with room to spare.
    static constexpr std::size_t deckBytes = std::size_t{16} << 20;

    // Starts making ready `bytes` of heap above the heap's present end.
    explicit HeapWarmUp(std::size_t bytes);
    // Stops the warm-up, waiting at most for the few pages being made ready.
    ~HeapWarmUp();
    HeapWarmUp(const HeapWarmUp&) = delete;
    HeapWarmUp& operator=(const HeapWarmUp&) = delete;

    // Waits until every page is ready or `milliseconds` have passed; true when ready.
    bool waitUntilReady(int milliseconds) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vorlix
