#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <utility>

namespace vorlix {

// The threads for slow or blocking work: decoding, analysing, asking a desktop service or
// a helper program. Never Qt's global pool: Qt's raster painter hands large fills to that
// pool and waits for them, so work parked there makes every paint wait behind it (a
// stalled sound server would stop the screen). Like the global pool, it is waited for
// when the application object goes.
inline QThreadPool& backgroundPool() {
    static QThreadPool pool;
    static const bool waitsAtExit = [] {
        qAddPostRoutine([] { backgroundPool().waitForDone(); });
        return true;
    }();
    (void)waitsAtExit;
    return pool;
}

template <typename Work> void runInBackground(Work work) {
    backgroundPool().start(std::move(work));
}

} // namespace vorlix
