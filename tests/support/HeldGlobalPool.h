#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace vorlix::test {

// A thread pool cut down to one thread and that thread held busy while this lives, as a long
// task parked there would hold it: anything else started on the pool waits. The hold lets go
// by itself after `patienceMs` (then waitedFor() is true), or when this goes, which waits for
// the pool and gives it its size back.
class HeldPool {
  public:
    HeldPool(QThreadPool& pool, int patienceMs) : pool_(&pool) {
        pool_->waitForDone();
        sizeBefore_ = pool_->maxThreadCount();
        pool_->setMaxThreadCount(1);
        pool_->start([this, patienceMs] {
            holding_.release();
            if (!letGo_.tryAcquire(1, patienceMs)) {
                waitedFor_ = true;
            }
        });
        holding_.acquire();
    }
    ~HeldPool() {
        letGo_.release();
        pool_->waitForDone();
        pool_->setMaxThreadCount(sizeBefore_);
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // Whether the hold ran out of patience: something waited for the pool that long.
    bool waitedFor() const { return waitedFor_; }

  private:
    // The holding task ends before this does: the destructor waits for the pool.
    QThreadPool* pool_;
    int sizeBefore_ = 0;
    QSemaphore holding_;
    QSemaphore letGo_;
    std::atomic<bool> waitedFor_{false};
};

// Qt's global pool held so. Qt's raster painter hands large fills to this pool; the desk's own
// slow work must never run there.
class HeldGlobalPool : public HeldPool {
  public:
    explicit HeldGlobalPool(int patienceMs) : HeldPool(*QThreadPool::globalInstance(), patienceMs) {}
};

} // namespace vorlix::test
