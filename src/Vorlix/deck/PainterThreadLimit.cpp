/*
 * Lowers the global pool's thread cap for this object's lifetime, then puts the earlier cap back.
 */
#include "Vorlix/deck/PainterThreadLimit.h"

#include <QThreadPool>

#include <algorithm>

namespace vorlix {

PainterThreadLimit::PainterThreadLimit(int limit) {
    QThreadPool* pool = QThreadPool::globalInstance();
    before_ = pool->maxThreadCount();
    // Never raises the cap and keeps at least one thread: limit 2 on 8 gives 2, and limit 0 gives
    // 1.
    limited_ = std::min(before_, std::max(limit, 1));
    pool->setMaxThreadCount(limited_);
}

PainterThreadLimit::~PainterThreadLimit() {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->maxThreadCount() == limited_) {
        pool->setMaxThreadCount(before_);
    }
}

} // namespace vorlix
