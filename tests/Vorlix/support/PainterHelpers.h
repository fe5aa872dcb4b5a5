#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace vorlix::test {

// Whether `paint` hands any fill to the painter's helper threads (Qt's global pool). It runs
// while the pool's only thread is held busy: a fill handed over waits for that thread, which
// is let go after `patienceMs` on its own, or at once once `paint` has finished.
inline bool paintNeedsPainterHelpers(const std::function<void()>& paint, int patienceMs = 2000) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->waitForDone();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore holding;
    QSemaphore letGo;
    std::atomic<bool> waitedFor{false};
    pool->start([&] {
        holding.release();
        if (!letGo.tryAcquire(1, patienceMs)) {
            waitedFor = true;
        }
    });
    holding.acquire();
    paint();
    letGo.release();
    pool->waitForDone();
    pool->setMaxThreadCount(before);
    return waitedFor;
}

} // namespace vorlix::test
