#pragma once

#include "Vorlix/library/DownloadsManifest.h"

#include <QList>
#include <QString>

#include <memory>

namespace vorlix {

// Writes to the downloads folder on a thread for slow work, so that its caller never waits for
// the disk: deleting a file frees its blocks and saving the manifest only ends once the file
// system holds it for good, and on a busy disk either takes a tenth of a second and more. The
// work is done in the order asked for, except that a manifest save replaces one still waiting
// (each holds the whole library, and the latest lands last); the deletions asked for before a
// save are done before it, and a deletion taken back before its turn is not done. What happens
// is logged: "Deleted downloaded file: " and the name, "Failed to delete file: " and why,
// "Failed to save downloads manifest: " and why.
class DownloadsFolderWriter {
  public:
    explicit DownloadsFolderWriter(QString manifestPath);
    // Does what still waits before it goes.
    ~DownloadsFolderWriter();
    DownloadsFolderWriter(const DownloadsFolderWriter&) = delete;
    DownloadsFolderWriter& operator=(const DownloadsFolderWriter&) = delete;

    // Deletes the file at `path`, if it is still a regular file when its turn comes (never
    // through a link).
    void removeFile(const QString& path);
    // Takes back the deletions of `path` that still wait: the file is a track again.
    void keepFile(const QString& path);
    void saveManifest(QList<DownloadedTrackInfo> entries);
    // Returns once everything asked for so far is done: the work under way is waited for, what
    // still waits is done on the calling thread.
    void finish();

  private:
    struct Queue;
    void startWriting();

    // Shared with the task that writes, which may start after this has gone.
    std::shared_ptr<Queue> queue_;
};

} // namespace vorlix
