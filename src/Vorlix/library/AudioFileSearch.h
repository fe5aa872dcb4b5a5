#pragma once

#include <QString>
#include <QStringList>

namespace vorlix {

// The audio extensions a finished download may have, compared in lower case.
QStringList downloadedAudioExtensions();

// The newest audio file directly inside `folder` (hidden files and sub-folders left out), by
// creation date; a file whose creation date is unknown counts as the oldest. When `containing` is
// not empty, files whose names contain it (case-sensitive) are preferred; when there is none, any
// audio file of the folder may be the result. Empty when there is no audio file or the folder
// cannot be listed.
QString findMostRecentAudio(const QString& folder, const QString& containing = QString());

} // namespace vorlix
