#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace vorlix {

// Whether the caller runs on the application's main thread; false without an application.
inline bool onMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// The one way work reaches the main thread. From any thread, the main thread too
// (for work that waits for a later turn of the event loop): queued to the
// application, it runs there in the order it was posted. Without an application
// nothing runs.
template <typename Work> void postToMainThread(Work work) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    }
}

// Work on the guarded object: it runs only if the object still exists by then, so
// a result that arrives after its owner has gone reaches no one. Make the guard
// while the object surely lives; copies of it may travel to any thread.
template <typename Object, typename Work> void postToMainThread(QPointer<Object> guard, Work work) {
    postToMainThread([guard = std::move(guard), work = std::move(work)]() mutable {
        if (guard) {
            work(*guard);
        }
    });
}

} // namespace vorlix
