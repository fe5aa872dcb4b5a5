/*
 * Finds an installed yt-dlp by trying candidate paths in the given order. The first path that is
 * an existing regular file this user may execute wins, and the result is an empty string when none
 * does. The default list fixes that order around the user's home folder.
 */
#include "Vorlix/library/YtDlpLocator.h"

#include <QFileInfo>

namespace vorlix {

bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString findExecutableFile(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

QStringList ytDlpSearchPaths(const QString& homeFolder) {
    const QDir home(homeFolder);
    return {QStringLiteral("/opt/homebrew/bin/yt-dlp"),
            QStringLiteral("/usr/local/bin/yt-dlp"),
            QStringLiteral("/usr/bin/yt-dlp"),
            home.filePath(QStringLiteral(".local/bin/yt-dlp")),
            QStringLiteral("/home/linuxbrew/.linuxbrew/bin/yt-dlp"),
            home.filePath(QStringLiteral(".linuxbrew/bin/yt-dlp"))};
}

QString resolveYtDlp(const QStringList& searchPaths) {
    return findExecutableFile(searchPaths);
}

} // namespace vorlix
