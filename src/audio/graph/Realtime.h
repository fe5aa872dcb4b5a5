#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <semaphore.h>

namespace vorlix::audio {

// Intrusive node of MpscQueue.
struct MpscNode {
    std::atomic<MpscNode*> mpscNext{nullptr};
    static_assert(std::atomic<MpscNode*>::is_always_lock_free);
};

// Unbounded intrusive multi-producer single-consumer queue (Vyukov). push() is
// wait-free and never allocates, so the render thread may use it; the nodes are
// allocated and freed elsewhere.
class MpscQueue {
  public:
    MpscQueue() : head_(&stub_), tail_(&stub_) {}
    MpscQueue(const MpscQueue&) = delete;
    MpscQueue& operator=(const MpscQueue&) = delete;

    void push(MpscNode* node) noexcept {
        node->mpscNext.store(nullptr, std::memory_order_relaxed);
        MpscNode* previous = head_.exchange(node, std::memory_order_acq_rel);
        previous->mpscNext.store(node, std::memory_order_release);
    }

    // Consumer only. Returns nullptr when empty (or while a push is half done).
    MpscNode* pop() noexcept {
        MpscNode* tail = tail_;
        MpscNode* next = tail->mpscNext.load(std::memory_order_acquire);
        if (tail == &stub_) {
            if (next == nullptr) {
                return nullptr;
            }
            tail_ = next;
            tail = next;
            next = next->mpscNext.load(std::memory_order_acquire);
        }
        if (next != nullptr) {
            tail_ = next;
            return tail;
        }
        if (tail != head_.load(std::memory_order_acquire)) {
            return nullptr;
        }
        push(&stub_);
        next = tail->mpscNext.load(std::memory_order_acquire);
        if (next != nullptr) {
            tail_ = next;
            return tail;
        }
        return nullptr;
    }

  private:
    std::atomic<MpscNode*> head_;
    MpscNode* tail_;
    MpscNode stub_;
};

// Something the render thread hands back so that it is finished and freed on
// the engine's housekeeping thread instead.
class Retirable : public MpscNode {
  public:
    virtual ~Retirable() = default;
    // Runs on the housekeeping thread. The default frees the object.
    virtual void retire() { delete this; }
};

// A change prepared on the main thread and applied at the start of a render block.
class RenderCommand : public Retirable {
  public:
    virtual void execute() noexcept = 0;
};

template <typename Function> class RenderCommandFunction final : public RenderCommand {
  public:
    explicit RenderCommandFunction(Function function) : function_(std::move(function)) {}
    void execute() noexcept override { function_(); }

  private:
    Function function_;
};

// Marks the current thread as rendering for the duration of a device callback.
// Tests use isRenderThread() to count allocations and locks made while rendering.
class RenderThreadScope {
  public:
    RenderThreadScope() noexcept;
    ~RenderThreadScope();
    RenderThreadScope(const RenderThreadScope&) = delete;
    RenderThreadScope& operator=(const RenderThreadScope&) = delete;

  private:
    bool previous_;
    std::uint32_t savedFloatControl_ = 0;
};

bool isRenderThread() noexcept;

// Wakes a thread that waits for work, from any thread, the render thread included:
// notify() neither locks nor allocates, and enters the kernel only to wake a sleeper.
// Notifications made while the waiter is busy are kept as one, so none is missed and
// a waiter sleeps until there is work instead of polling for it.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void notify() noexcept {
        if (!pending_.exchange(true, std::memory_order_acq_rel)) {
            sem_post(&semaphore_);
        }
    }
    // Waits for a notification or the timeout; returns whether one came. Whatever was
    // published before that notification is visible afterwards.
    bool waitFor(std::chrono::nanoseconds timeout) noexcept;

  private:
    std::atomic<bool> pending_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    sem_t semaphore_;
};

// Stores a float's running maximum without locks.
inline void atomicStoreMax(std::atomic<float>& target, float value) noexcept {
    float current = target.load(std::memory_order_relaxed);
    while (current < value && !target.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

} // namespace vorlix::audio
