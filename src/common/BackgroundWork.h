#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace vorlix {

// Raised when the application ends: when its object goes, just before the background pool is
// waited for, and, once the settings writer has been used, as its event loop ends too, in any
// host of the libraries. Work that waits for something outside the process (another writer's
// lock, say) gives up then, so that the quit never waits the whole of such a wait.
inline std::atomic<bool>& backgroundWorkShouldEnd() {
    static std::atomic<bool> ending{false};
    return ending;
}

// The threads for slow or blocking work: decoding, analysing, asking a desktop service or
// a helper program. Never Qt's global pool: Qt's raster painter hands large fills to that
// pool and waits for them, so work parked there makes every paint wait behind it (a
// stalled sound server would stop the screen). Like the global pool, it is waited for
// when the application object goes.
inline QThreadPool& backgroundPool() {
    static QThreadPool pool;
    static const bool waitsAtExit = [] {
        qAddPostRoutine([] {
            backgroundWorkShouldEnd().store(true, std::memory_order_release);
            backgroundPool().waitForDone();
        });
        return true;
    }();
    (void)waitsAtExit;
    return pool;
}

template <typename Work> void runInBackground(Work work) {
    backgroundPool().start(std::move(work));
}

} // namespace vorlix
