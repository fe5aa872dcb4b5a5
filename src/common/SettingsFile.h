#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>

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
// `path` is the file as QSettings names it (fileName()); a link is followed and the file it
// leads to replaced. QSettings' own lock ("<path>.lock") keeps other processes' writers out
// meanwhile; a file that cannot be written (its mode, a read-only file system) is left alone as
// QSettings leaves it. What a write killed midway left beside the file goes with the next write.
// False, with the reason in errorText, when the change could not be written: the file is then
// byte for byte as before and nothing of the change is kept.
bool writeSettingsFile(const QString& path, const std::function<void(QSettings&)>& change,
                       QString* errorText = nullptr);

// Whether the settings file keeps a value of this kind as bare text, which reads back as text
// (numbers and truth values) or as a list of texts (a list of one as its one text, an empty
// one as no value), its type lost.
bool settingsFileKeepsAsText(const QVariant& value);

} // namespace vorlix
