#pragma once

#include <cstddef>
#include <memory>
#include <thread>

namespace vorlix {

// Heap memory the main thread is about to use, made ready by a thread of its own. The first
// write to a page of a process's heap waits for the system to supply the page, and on a
// virtual machine that costs up to 15 µs a page: building and painting the deck's first
// frame grows the heap by megabytes, page by page, all on the main thread. A warm-up grows
// the heap by that much in one block and gives it back, so the heap keeps it free for what
// comes next; its thread has every page of it supplied before the main thread gets there,
// by a write to each that changes no byte, while a small block kept above it holds the heap
// in place. Where the system offers large pages on request the block asks for them, so
// that one page supplied stands for 512. No allocator setting is set (setting any would end
// its learning of the large blocks a program takes again and again): the block is taken
// twice, and the allocator's own learning keeps the second on its heap. With an allocator
// other than the system's, or one that maps the block of its own anyway, nothing is done.
class HeapWarmUp {
  public:
    // What the deck's first frame grows the heap by, with room to spare.
    static constexpr std::size_t deckBytes = std::size_t{16} << 20;

    // Takes `bytes` of heap and starts making them ready.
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
    // Holds the heap's end above the block while its pages are made ready.
    void* pin_ = nullptr;
    std::thread thread_;
};

} // namespace vorlix
