#pragma once

// The settings writer's own parts: the lock every writer of a settings file takes, and the
// write its holder makes (SettingsFile.h is the door to them).

#include <QElapsedTimer>
#include <QSettings>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace vorlix {

// How long a lock file that no one holds is left to a QLockFile writer that may be between
// making it and locking it (it is empty then), or between letting it go and removing it (it names
// that writer, alive). QLockFile makes either step in a moment; a file in such a state for longer
// is a leftover, and taken.
inline constexpr int settingsLockSettleMs = 100;

// "<file>.lock", the lock that QSettings itself and earlier desks take through QLockFile, so that
// every writer of the file keeps the others out. Like QLockFile it is held by an flock on the lock
// file, which names its holder (QLockFile's form) and goes when the lock is let go.
//
// Unlike QLockFile, which waits until such a file is 30 s old, a lock file that no one holds never
// keeps a writer out: the empty one that flock(1) leaves, one left by a writer killed between
// making it and writing into it, one naming a process that has ended. Only QLockFile's own two
// moments above are waited out, for at most settingsLockSettleMs.
class SettingsFileLock {
  public:
    enum class Attempt { taken, held, failed };

    explicit SettingsFileLock(QString lockPath);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

    // One try, without waiting: taken, held by someone else (try again later), or failed (the lock
    // file cannot be made or opened; errorString says why).
    Attempt tryTake();
    // Removes the lock file and lets go.
    void release();
    const QString& errorString() const { return error_; }

  private:
    Attempt fail(int error);

    QByteArray path_;
    int descriptor_ = -1;
    QString error_;
    // The unheld lock file naming a live process that was last found, and since when.
    dev_t settlingDevice_ = 0;
    ino_t settlingInode_ = 0;
    QElapsedTimer settlingSince_;
};

// The write of the lock's holder: the change made on a copy of the file `absolutePath` (as
// QSettings names it; a link is followed), read back and put in the file's place; what killed
// writers left beside the file goes first, with a line each. False, with the reason, when the
// change could not be written; the file is then as it was.
bool changeSettingsFileUnderLock(const QString& absolutePath, const std::function<void(QSettings&)>& change,
                                 QString* reason);

} // namespace vorlix
