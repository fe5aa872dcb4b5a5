#pragma once

#include "support/HeldGlobalPool.h"

#include <functional>

namespace vorlix::test {

// Whether `paint` hands any fill to the painter's helper threads (Qt's global pool). It runs
// while the pool's only thread is held busy: a fill handed over waits for that thread, which
// is let go after `patienceMs` on its own, or at once once `paint` has finished.
inline bool paintNeedsPainterHelpers(const std::function<void()>& paint, int patienceMs = 2000) {
    HeldGlobalPool held(patienceMs);
    paint();
    return held.waitedFor();
}

} // namespace vorlix::test
