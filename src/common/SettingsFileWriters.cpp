// Who writes a settings file when: the writes of each file in this process, one after another,
// and what the application's end does to those still waiting.
#include "common/BackgroundWork.h"
#include "common/MainThread.h"
#include "common/SettingsFile.h"
#include "common/SettingsFileLock.h"
#include "common/UnjoinedWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlix {

namespace {

// How often a write tries again for a lock that another writer holds.
constexpr std::chrono::milliseconds lockRetryInterval(5);

QString heldByAnotherProcess() {
    return QStringLiteral("Another process kept the settings file locked.");
}
QString heldByAnotherWrite() {
    return QStringLiteral("Another write of the settings file was still under way.");
}
QString closedMeanwhile() {
    return QStringLiteral("The application closed while another writer held the settings file.");
}

struct QueuedSettingsWrite {
    enum class State { queued, writing, done };

    std::function<void(QSettings&)> change;
    // What it does to one key, for pendingSettingsValue; none for other changes.
    std::optional<SettingsKeyChange> keyChange;
    QDeadlineTimer deadline{settingsLockWaitMs};
    // False once its caller has gone on and left it pending.
    bool waitedFor = true;
    std::function<void(const QString& reason)> failedLater;
    State state = State::queued;
    bool written = false;
    QString reason;
};
using QueuedSettingsWritePtr = std::shared_ptr<QueuedSettingsWrite>;

struct SettingsFileWrites {
    explicit SettingsFileWrites(QString absolutePath) : path(std::move(absolutePath)) {}

    const QString path;
    std::mutex mutex;
    std::condition_variable changed;
    // In the order they came: those being written, then those waiting for their turn.
    std::deque<QueuedSettingsWritePtr> writes;
    // Whether someone has the file's turn to write: a caller, for its own write and those that
    // came before it, or a thread of the file's own while only pending writes are left.
    bool draining = false;
    // Writes left pending whose end has not been told yet.
    int pending = 0;
};
using SettingsFileWritesPtr = std::shared_ptr<SettingsFileWrites>;

// Never destroyed: a write may still be finishing while the process ends.
std::mutex& settingsFilesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::map<QString, SettingsFileWritesPtr>& settingsFiles() {
    static auto* files = new std::map<QString, SettingsFileWritesPtr>;
    return *files;
}

SettingsFileWritesPtr writesOf(const QString& absolutePath, bool make) {
    const std::lock_guard guard(settingsFilesMutex());
    auto& files = settingsFiles();
    const auto found = files.find(absolutePath);
    if (found != files.end()) {
        return found->second;
    }
    return make
               ? files.emplace(absolutePath, std::make_shared<SettingsFileWrites>(absolutePath)).first->second
               : nullptr;
}

// Marks the writes done and wakes their callers; a pending one that failed is told, with the
// mutex let go meanwhile, after it is no longer answered.
void finishWrites(SettingsFileWrites& file, std::unique_lock<std::mutex>& guard,
                  const std::vector<QueuedSettingsWritePtr>& finished) {
    std::vector<QueuedSettingsWritePtr> toTell;
    int pendingEnded = 0;
    for (const QueuedSettingsWritePtr& write : finished) {
        write->state = QueuedSettingsWrite::State::done;
        file.writes.erase(std::find(file.writes.begin(), file.writes.end(), write));
        if (!write->waitedFor) {
            ++pendingEnded;
            if (!write->written && write->failedLater) {
                toTell.push_back(write);
            }
        }
    }
    file.changed.notify_all();
    if (pendingEnded == 0) {
        return;
    }
    guard.unlock();
    for (const QueuedSettingsWritePtr& write : toTell) {
        write->failedLater(write->reason);
    }
    guard.lock();
    file.pending -= pendingEnded;
    file.changed.notify_all();
}

enum class DrainEnd { ownWritten, ownGaveUp, noneLeft };

// Takes the lock for whatever writes are waiting and makes them all in one go, again and again:
// for a caller until its own write is made, or until it gives up waiting for the lock (at its own
// time, or at the application's end for a worker); without one until none is left. A pending
// write gives up at its own time, or shortly after the application's end. Called with the mutex
// held and the file's turn taken (draining); returns so.
DrainEnd drainWrites(SettingsFileWrites& file, std::unique_lock<std::mutex>& guard,
                     const QueuedSettingsWrite* own, const QDeadlineTimer& ownWait, bool ownOnMainThread) {
    SettingsFileLock lock(file.path + QStringLiteral(".lock"));
    std::optional<QDeadlineTimer> endsAt;
    while (!file.writes.empty()) {
        auto attempt = SettingsFileLock::Attempt::held;
        // A caller gives up only once it has found the lock held: the application's end takes
        // nothing from a write that no one keeps out.
        bool tried = false;
        while (true) {
            const bool ending = backgroundWorkShouldEnd().load(std::memory_order_acquire);
            if (ending && !endsAt) {
                endsAt = QDeadlineTimer(settingsLockWaitOnMainThreadMs);
            } else if (!ending) {
                endsAt.reset();
            }
            std::vector<QueuedSettingsWritePtr> givenUp;
            for (const QueuedSettingsWritePtr& write : file.writes) {
                if (!write->waitedFor && (write->deadline.hasExpired() || (endsAt && endsAt->hasExpired()))) {
                    write->reason = write->deadline.hasExpired() ? heldByAnotherProcess() : closedMeanwhile();
                    givenUp.push_back(write);
                }
            }
            if (!givenUp.empty()) {
                finishWrites(file, guard, givenUp);
            }
            if (file.writes.empty()) {
                return DrainEnd::noneLeft;
            }
            if (own != nullptr && own->state == QueuedSettingsWrite::State::queued && tried &&
                (ownWait.hasExpired() || (ending && !ownOnMainThread))) {
                return DrainEnd::ownGaveUp;
            }
            guard.unlock();
            // The folder is made on the first write, as QSettings makes it.
            QDir().mkpath(QFileInfo(file.path).absolutePath());
            attempt = lock.tryTake();
            guard.lock();
            if (attempt != SettingsFileLock::Attempt::held) {
                break;
            }
            tried = true;
            file.changed.wait_for(guard, lockRetryInterval);
        }
        std::vector<QueuedSettingsWritePtr> batch(file.writes.begin(), file.writes.end());
        if (batch.empty()) {
            return DrainEnd::noneLeft;
        }
        if (attempt == SettingsFileLock::Attempt::failed) {
            for (const QueuedSettingsWritePtr& write : batch) {
                write->reason = lock.errorString();
            }
            finishWrites(file, guard, batch);
        } else {
            for (const QueuedSettingsWritePtr& write : batch) {
                write->state = QueuedSettingsWrite::State::writing;
            }
            guard.unlock();
            QString reason;
            const bool written = changeSettingsFileUnderLock(
                file.path,
                [&](QSettings& settings) {
                    for (const QueuedSettingsWritePtr& write : batch) {
                        write->change(settings);
                    }
                },
                &reason);
            for (const QueuedSettingsWritePtr& write : batch) {
                write->written = written;
                write->reason = reason;
            }
            // One write's failure (a value the disk has no room for, say) is not the others'.
            if (!written && batch.size() > 1) {
                for (const QueuedSettingsWritePtr& write : batch) {
                    write->written = changeSettingsFileUnderLock(file.path, write->change, &write->reason);
                }
            }
            lock.release();
            guard.lock();
            finishWrites(file, guard, batch);
        }
        if (own != nullptr && own->state == QueuedSettingsWrite::State::done) {
            return DrainEnd::ownWritten;
        }
    }
    return DrainEnd::noneLeft;
}

void drainInTheBackground(const SettingsFileWritesPtr& file);

// Gives up the file's turn. Writes left to do go to a caller that waits for one of them, which
// takes the turn as it wakes, or else (only pending ones are left) to a thread of their own.
// Called with the mutex held.
void handOverTheTurn(const SettingsFileWritesPtr& file, std::unique_lock<std::mutex>& guard) {
    file->draining = false;
    if (file->writes.empty()) {
        return;
    }
    const bool callerWaits =
        std::any_of(file->writes.begin(), file->writes.end(),
                    [](const QueuedSettingsWritePtr& write) { return write->waitedFor; });
    if (callerWaits) {
        file->changed.notify_all();
        return;
    }
    // The mutex is held: the thread takes the turn only once it is marked as taken.
    QString noThread;
    if (UnjoinedWork::start([file] { drainInTheBackground(file); }, &noThread)) {
        file->draining = true;
        return;
    }
    std::vector<QueuedSettingsWritePtr> left(file->writes.begin(), file->writes.end());
    for (const QueuedSettingsWritePtr& write : left) {
        write->reason = noThread;
    }
    finishWrites(*file, guard, left);
}

void drainInTheBackground(const SettingsFileWritesPtr& file) {
    std::unique_lock guard(file->mutex);
    drainWrites(*file, guard, nullptr, QDeadlineTimer(QDeadlineTimer::Forever), false);
    handOverTheTurn(file, guard);
}

// The application's end: raises backgroundWorkShouldEnd, so that waits for other writers end, and
// holds the end until the pending writes have been made or have failed and been told. Those wait
// at most settingsLockWaitOnMainThreadMs more for the lock; the bound here only meets a disk that
// hangs.
void finishSettingsWritesAtTheEnd() {
    backgroundWorkShouldEnd().store(true, std::memory_order_release);
    std::vector<SettingsFileWritesPtr> files;
    {
        const std::lock_guard guard(settingsFilesMutex());
        for (const auto& [path, file] : settingsFiles()) {
            files.push_back(file);
        }
    }
    const QDeadlineTimer bound(settingsLockWaitMs);
    for (const SettingsFileWritesPtr& file : files) {
        std::unique_lock guard(file->mutex);
        file->changed.wait_for(guard, std::chrono::milliseconds(std::max<qint64>(bound.remainingTime(), 0)),
                               [&] { return file->pending == 0; });
    }
}

// The host's application tells its end to the writers, whether or not it uses the background pool:
// as its event loop ends, and as its object goes.
void watchTheApplicationsEnd() {
    static std::atomic<QCoreApplication*> watched{nullptr};
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || watched.load(std::memory_order_acquire) == application) {
        return;
    }
    QCoreApplication* before = watched.exchange(application, std::memory_order_acq_rel);
    if (before == application) {
        return;
    }
    if (before != nullptr) {
        // An application made after an earlier one ended starts afresh.
        backgroundWorkShouldEnd().store(false, std::memory_order_release);
    }
    QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                     [] { backgroundWorkShouldEnd().store(true, std::memory_order_release); });
    qAddPostRoutine(finishSettingsWritesAtTheEnd);
}

SettingsWriteOutcome submitSettingsWrite(const QString& path, const QueuedSettingsWritePtr& write,
                                         bool mayLeavePending) {
    watchTheApplicationsEnd();
    const SettingsFileWritesPtr file = writesOf(QFileInfo(path).absoluteFilePath(), true);
    const bool mainThread = onMainThread();
    std::unique_lock guard(file->mutex);
    const bool behindPending = file->pending > 0;
    file->writes.push_back(write);
    const auto leavePending = [&] {
        write->waitedFor = false;
        ++file->pending;
        if (!file->draining) {
            handOverTheTurn(file, guard);
        }
        return SettingsWriteOutcome{SettingsWriteState::pending, {}};
    };
    // Behind pending writes its turn would not come in time either.
    if (mainThread && mayLeavePending && behindPending) {
        return leavePending();
    }
    const QDeadlineTimer ownWait(mainThread ? settingsLockWaitOnMainThreadMs : settingsLockWaitMs);
    const auto done = [&] { return write->state == QueuedSettingsWrite::State::done; };
    while (!done()) {
        bool givingUp = false;
        if (!file->draining) {
            // The file's turn is this caller's: it writes what is waiting, its own write with it.
            file->draining = true;
            const DrainEnd end = drainWrites(*file, guard, write.get(), ownWait, mainThread);
            givingUp = end == DrainEnd::ownGaveUp;
            if (!givingUp) {
                handOverTheTurn(file, guard);
                continue;
            }
            file->draining = false;
        } else {
            // In steps, so that the application's end is seen.
            const qint64 step =
                std::min<qint64>(std::max<qint64>(ownWait.remainingTime(), 0), settingsLockWaitStepMs);
            file->changed.wait_for(guard, std::chrono::milliseconds(step),
                                   [&] { return done() || !file->draining; });
            if (done() || !file->draining) {
                continue;
            }
            const bool ending = !mainThread && backgroundWorkShouldEnd().load(std::memory_order_acquire);
            givingUp = ownWait.hasExpired() || ending;
        }
        if (!givingUp) {
            continue;
        }
        // One that may be left pending is, even while another thread writes it: the window
        // does not wait for that write's disk.
        if (mainThread && mayLeavePending) {
            return leavePending();
        }
        // A write under way has its turn and is near its end, as a write of the caller's own
        // would be; one still waiting for its turn is dropped.
        if (write->state == QueuedSettingsWrite::State::writing) {
            file->changed.wait(guard, done);
            break;
        }
        const bool ending = !mainThread && backgroundWorkShouldEnd().load(std::memory_order_acquire);
        const bool anotherWrites =
            std::any_of(file->writes.begin(), file->writes.end(), [](const QueuedSettingsWritePtr& other) {
                return other->state == QueuedSettingsWrite::State::writing;
            });
        const QString why = ending          ? closedMeanwhile()
                            : anotherWrites ? heldByAnotherWrite()
                                            : heldByAnotherProcess();
        file->writes.erase(std::find(file->writes.begin(), file->writes.end(), write));
        if (!file->draining) {
            handOverTheTurn(file, guard);
        }
        return {SettingsWriteState::failed, why};
    }
    return {write->written ? SettingsWriteState::written : SettingsWriteState::failed, write->reason};
}

} // namespace

bool writeSettingsFile(const QString& path, const std::function<void(QSettings&)>& change,
                       QString* errorText) {
    auto write = std::make_shared<QueuedSettingsWrite>();
    write->change = change;
    const SettingsWriteOutcome outcome = submitSettingsWrite(path, write, false);
    if (outcome.state != SettingsWriteState::written && errorText != nullptr) {
        *errorText = outcome.reason;
    }
    return outcome.state == SettingsWriteState::written;
}

SettingsWriteOutcome writeSettingsFileOrLater(const QString& path, SettingsKeyChange change,
                                              std::function<void(const QString& reason)> failedLater) {
    auto write = std::make_shared<QueuedSettingsWrite>();
    write->change = [key = change.key, value = change.value](QSettings& settings) {
        if (value) {
            settings.setValue(key, *value);
        } else {
            settings.remove(key);
        }
    };
    write->keyChange = std::move(change);
    write->failedLater = std::move(failedLater);
    return submitSettingsWrite(path, write, true);
}

std::optional<std::optional<QVariant>> pendingSettingsValue(const QString& path, const QString& key) {
    const SettingsFileWritesPtr file = writesOf(QFileInfo(path).absoluteFilePath(), false);
    if (!file) {
        return std::nullopt;
    }
    const QString wanted = settingsFileKey(key);
    const std::lock_guard guard(file->mutex);
    for (auto it = file->writes.crbegin(); it != file->writes.crend(); ++it) {
        const QueuedSettingsWrite& write = **it;
        if (write.waitedFor || !write.keyChange) {
            continue;
        }
        const QString changed = settingsFileKey(write.keyChange->key);
        if (write.keyChange->value) {
            if (changed == wanted) {
                return std::optional<std::optional<QVariant>>(std::in_place,
                                                              settingsFileReadBack(*write.keyChange->value));
            }
        } else if (changed == wanted || wanted.startsWith(changed + u'/')) {
            return std::optional<std::optional<QVariant>>(std::in_place, std::nullopt);
        }
    }
    return std::nullopt;
}

QString settingsFileKey(const QString& key) {
    QString kept;
    kept.reserve(key.size());
    for (const QChar character : key) {
        if (character != u'/' || !(kept.isEmpty() || kept.endsWith(u'/'))) {
            kept.append(character);
        }
    }
    if (kept.endsWith(u'/')) {
        kept.chop(1);
    }
    return kept;
}

} // namespace vorlix
