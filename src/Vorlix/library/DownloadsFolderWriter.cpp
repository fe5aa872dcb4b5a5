#include "Vorlix/library/DownloadsFolderWriter.h"

#include "Vorlix/library/LibraryLogging.h"

#include "common/BackgroundWork.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vorlix {

namespace {

void removeDownloadedFile(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink()) {
        return;
    }
    QFile doomed(path);
    if (doomed.remove()) {
        qCInfo(vorlixLibrary).noquote() << QStringLiteral("Deleted downloaded file: ") + file.fileName();
    } else {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to delete file: ") + doomed.errorString();
    }
}

} // namespace

struct DownloadsFolderWriter::Queue {
    explicit Queue(QString path) : manifestPath(std::move(path)) {}

    // Does the work waiting, if there is any, once no other is under way. Called with the lock
    // held; returns with it held. The deletions go one by one, so that a file that joins the
    // library again meanwhile can still be spared; the manifest is taken once they are done,
    // the latest of the saves asked for.
    bool writeWaiting(std::unique_lock<std::mutex>& lock) {
        idle.wait(lock, [this] { return !writing; });
        if (removals.isEmpty() && !manifest) {
            return false;
        }
        writing = true;
        while (!removals.isEmpty()) {
            const QString path = removals.takeFirst();
            lock.unlock();
            removeDownloadedFile(path);
            lock.lock();
        }
        const std::optional<QList<DownloadedTrackInfo>> entries = std::exchange(manifest, std::nullopt);
        if (entries) {
            lock.unlock();
            QString error;
            if (!saveDownloadsManifest(manifestPath, *entries, &error)) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("Failed to save downloads manifest: ") + error;
            }
            lock.lock();
        }
        writing = false;
        idle.notify_all();
        return true;
    }

    const QString manifestPath;
    std::mutex mutex;
    std::condition_variable idle;
    QStringList removals;
    std::optional<QList<DownloadedTrackInfo>> manifest;
    // One writer at a time, so that nothing lands out of order.
    bool writing = false;
    bool taskQueued = false;
};

DownloadsFolderWriter::DownloadsFolderWriter(QString manifestPath)
    : queue_(std::make_shared<Queue>(std::move(manifestPath))) {}

DownloadsFolderWriter::~DownloadsFolderWriter() {
    finish();
}

void DownloadsFolderWriter::removeFile(const QString& path) {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->removals.append(path);
    }
    startWriting();
}

void DownloadsFolderWriter::keepFile(const QString& path) {
    const std::lock_guard lock(queue_->mutex);
    queue_->removals.removeAll(path);
}

void DownloadsFolderWriter::saveManifest(QList<DownloadedTrackInfo> entries) {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->manifest = std::move(entries);
    }
    startWriting();
}

void DownloadsFolderWriter::startWriting() {
    {
        const std::lock_guard lock(queue_->mutex);
        if (std::exchange(queue_->taskQueued, true)) {
            return;
        }
    }
    runInBackground([queue = queue_] {
        std::unique_lock lock(queue->mutex);
        while (queue->writeWaiting(lock)) {
        }
        queue->taskQueued = false;
    });
}

void DownloadsFolderWriter::finish() {
    std::unique_lock lock(queue_->mutex);
    queue_->writeWaiting(lock);
}

} // namespace vorlix
