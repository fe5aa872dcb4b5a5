/*
 * Routes Qt log messages of one category into a mutex-guarded list, through a static handler that
 * finds the live capture via an atomic pointer, which the constructor sets and the destructor
 * clears.
 */
#include "Vorlix/support/LogCapture.h"

#include <QMutexLocker>

#include <atomic>

namespace vorlix::test {

namespace {
std::atomic<LogCapture*> active{nullptr};
} // namespace

LogCapture::LogCapture(const char* category) : category_(QString::fromLatin1(category)) {
    active.store(this);
    // The handler found here is kept so that messages of other categories still reach it, and so
    // that the destructor can put it back.
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    active.store(nullptr);
}

QStringList LogCapture::lines() const {
    const QMutexLocker lock(&mutex_);
    return lines_;
}

void LogCapture::clear() {
    const QMutexLocker lock(&mutex_);
    lines_.clear();
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogCapture* capture = active.load();
    if (capture == nullptr) {
        return;
    }
    if (context.category != nullptr && capture->category_ == QLatin1String(context.category)) {
        const QMutexLocker lock(&capture->mutex_);
        capture->lines_ << message;
    } else if (capture->previous_ != nullptr) {
        capture->previous_(type, context, message);
    }
}

} // namespace vorlix::test
