#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace vorlix::test {

// Qt's global pool cut down to one thread and that thread held busy while this lives, as a
// long task parked there would hold it: anything else started on the pool waits. The hold
// lets go by itself after `patienceMs` (then waitedFor() is true), or when this goes, which
// waits for the pool and gives it its size back. Qt's raster painter hands large fills to
// this pool; the desk's own slow work must never run there.
class HeldGlobalPool {
  public:
    explicit HeldGlobalPool(int patienceMs) : pool_(QThreadPool::globalInstance()) {
        pool_->waitForDone();
        sizeBefore_ = pool_->maxThreadCount();
        pool_->setMaxThreadCount(1);
        pool_->start([state = state_, patienceMs] {
            state->holding.release();
            if (!state->letGo.tryAcquire(1, patienceMs)) {
                state->waitedFor = true;
            }
        });
        state_->holding.acquire();
    }
    ~HeldGlobalPool() {
        state_->letGo.release();
        pool_->waitForDone();
        pool_->setMaxThreadCount(sizeBefore_);
    }
    HeldGlobalPool(const HeldGlobalPool&) = delete;
    HeldGlobalPool& operator=(const HeldGlobalPool&) = delete;

    // Whether the hold ran out of patience: something waited for the pool that long.
    bool waitedFor() const { return state_->waitedFor; }

  private:
    struct State {
        QSemaphore holding;
        QSemaphore letGo;
        std::atomic<bool> waitedFor{false};
    };
    QThreadPool* pool_;
    int sizeBefore_ = 0;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace vorlix::test
