#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vorlix {

// The one writer of settings files (QSettings' INI form) for every place that writes one; reads
// stay with QSettings. A change reaches the file whole or not at all.
//
// QSettings alone cannot promise that. A change it failed to write stays in the cache of the
// file that the whole process shares: every later handle on the file answers it and any later
// sync writes it. And it writes through QSaveFile, which puts a file cut short by a full disk or
// a file-size limit in place and reports no error. So the change is made by QSettings on a copy
// of the file under a name of its own beside it, read back from the disk under another name
// never seen before and compared with what was meant, and only then put in the file's place
// (FileReplacement). The file's own cache never holds a change that is not on the disk.
//
// The read-back compares each key the change set or removed with what QSettings reads back of
// such a value (settingsFileReadBack), and every other key with what the file held, as read by
// QSettings too (or as QSettings writes that anew): values a host put there, of whatever kind,
// never fail a later write.
//
// `path` is the file as QSettings names it (fileName()); a link is followed and the file it
// leads to replaced. The lock QSettings itself takes ("<path>.lock") keeps other processes'
// writers out meanwhile (SettingsFileLock: one that no live process holds keeps no one out); a
// file that cannot be written (its mode, a read-only file system) is left alone as QSettings
// leaves it. What a write killed midway left beside the file goes with the next write, with a
// line in the log. False, with the reason in errorText, when the change could not be written:
// the file is then byte for byte as before and nothing of the change is kept.
//
// The writes of one file in this process are made one after another in the order they came,
// those that wait together in one go; writes of other files go on beside them. A caller waits for its write
// for at most settingsLockWaitMs, and on the main thread for at most settingsLockWaitOnMainThreadMs, so that
// a window never freezes behind a writer that stopped; a write whose turn has not come by then is dropped and
// fails. A worker's wait also ends within a step when the application ends (backgroundWorkShouldEnd), which
// would otherwise wait for it.
inline constexpr int settingsLockWaitMs = 10000;
inline constexpr int settingsLockWaitOnMainThreadMs = 250;
inline constexpr int settingsLockWaitStepMs = 50;
bool writeSettingsFile(const QString& path, const std::function<void(QSettings&)>& change,
                       QString* errorText = nullptr);

// One key's change: a value to store under it, or none to remove it and the keys under it.
struct SettingsKeyChange {
    QString key;
    std::optional<QVariant> value;
};

enum class SettingsWriteState { written, pending, failed };
struct SettingsWriteOutcome {
    SettingsWriteState state = SettingsWriteState::failed;
    // Why it failed.
    QString reason;
};

// As writeSettingsFile, except that the main thread never loses a change for want of its turn: a
// change whose turn has not come within settingsLockWaitOnMainThreadMs, or that comes while
// earlier ones are still pending, is left pending. It is written off the main thread in its order
// within settingsLockWaitMs, and once the application ends (its event loop's end, or its
// object's going, which waits for it) within settingsLockWaitOnMainThreadMs more. Meanwhile
// pendingSettingsValue answers it; one that fails after all is no longer answered, and then
// `failedLater` gets the reason, on another thread. Off the main thread it waits for the write
// as writeSettingsFile does and is never pending.
SettingsWriteOutcome writeSettingsFileOrLater(const QString& path, SettingsKeyChange change,
                                              std::function<void(const QString& reason)> failedLater);

// What the pending changes of this process leave under the key of the file, as a read of the
// file will answer it once they are written: nothing when none of them touches the key; else the
// value, or none where they remove it.
std::optional<std::optional<QVariant>> pendingSettingsValue(const QString& path, const QString& key);

// The key as QSettings keeps it: no slash at either end and none doubled. A key of slashes alone
// becomes the empty key, which names no value (and which QSettings' remove() takes for every key).
QString settingsFileKey(const QString& key);

// What QSettings reads back from its INI file of a value it wrote there: the value itself, or a
// text, a list of texts or nothing, as the form it writes keeps it.
QVariant settingsFileReadBack(const QVariant& value);

// Whether the settings file may keep a value of this kind as bare text, which reads back as text
// (numbers and truth values) or as a list of texts (a list of texts of one as its one text, an
// empty list as no value), its type lost. A value stored with its type is wrapped in a map then.
bool settingsFileKeepsAsText(const QVariant& value);

} // namespace vorlix
