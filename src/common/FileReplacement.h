#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlix {

// Replaces a file only once every byte of its new content is on the disk. The bytes go into a
// temporary file beside it (".<name>.replacing~XXXXXX"), which is flushed to the disk and then
// renamed over the file; until that rename the old file stays whole. A write that fails for want
// of space, a quota or a file-size limit, a short write, a flush, close or rename that fails:
// each makes the whole replacement fail with the system's reason, and the temporary file is
// removed.
//
// A writer that dies (a kill, a crash, a power cut) cannot remove its temporary file, which may
// be as large as the file. So the writer holds a lock (flock) on it for as long as it writes, and
// every replacement of the same file first removes the temporaries that no one holds, with the
// files named after them ("<temporary>.<anything>"). The names cannot be mistaken for a user's
// ("yt-dlp.backup", "Vorlix.conf.old" are never touched).
//
// QSaveFile is not enough here: it sees a failed flush of its buffer only inside commit(), and
// commits all the same.
//
// A process that is to survive a file-size limit must not end on SIGXFSZ (catchFileSizeLimitSignal);
// the write then fails with "File too large".
//
// Readers that notice a change by a file's size and modification time (QSettings compares them
// to the millisecond) see every replacement: the new file is at least a millisecond newer than
// the one it replaces, however quickly the two were written.
class FileReplacement {
  public:
    explicit FileReplacement(QString path);
    // Discards what was written unless committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Removes what dead writers left of replacements of the file (removeLeftovers), then
    // creates the temporary file. The new file gets these permissions, or by default those of
    // the file it replaces (a new one those the process's file mode mask leaves of rw-rw-rw-).
    bool open(std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // Takes a file that is already written, beside the file on the same file system, as the new
    // content in place of open() and write(): commit() puts it in the file's place, discard()
    // removes it. Permissions as with open().
    bool adopt(const QString& writtenPath,
               std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // All of the bytes or a failure; after a failure every later call fails too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes the new content to the disk and puts it in the file's place.
    bool commit();
    // Throws away what was written; the file stays as it was.
    void discard();
    // Closes the new content's file and hands it over as it is, neither synced nor put in the
    // file's place: its name, which the caller then owns; empty on failure. Its lock goes with
    // it: until the caller has removed it or put it in place, the caller keeps every other
    // replacement of the file out (the settings writer does so under the settings file's lock).
    QString release();

    // Removes the temporaries of replacements of the file at `path` whose writer has gone (no
    // one holds their lock), and the files named after them; regular files only, never through
    // a link. Their names.
    static QStringList removeLeftovers(const QString& path);

    // What removeUnlessHeld did.
    enum class Removal { removed, held, failed, none };
    // Removes the regular file at `path`, never through a link, unless a live writer holds it:
    // someone holds its lock, or that of `owner`, the file beside it whose writer it belongs to
    // (as the files named after a temporary belong to its writer). `none` where no regular file
    // is there; `failed`, with the system's reason in errorText, where one no one holds stays.
    static Removal removeUnlessHeld(const QString& path, const QString& owner = QString(),
                                    QString* errorText = nullptr);

    const QString& path() const { return path_; }
    // Why the last call failed.
    const QString& errorString() const { return error_; }

  private:
    bool fail(const QString& reason);
    void takePermissions(std::optional<QFileDevice::Permissions> permissions);

    QString path_;
    QByteArray temporaryPath_;
    int descriptor_ = -1;
    // Holds the temporary file's lock until it is renamed or removed, after its writing
    // descriptor is closed.
    int lockDescriptor_ = -1;
    unsigned int mode_ = 0;
    QString error_;
};

// Writes the bytes as the file's whole new content; on failure the old file stays and
// errorText says why.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* errorText = nullptr,
                 std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// A write past the process's file-size limit then fails with "File too large" instead of ending
// the process. The signal is caught by a handler that does nothing rather than ignored: a program
// the process starts gets the default back with exec, where an ignored signal would stay ignored.
void catchFileSizeLimitSignal();

} // namespace vorlix
