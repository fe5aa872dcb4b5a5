#include "Vorlix/library/YtDlpLocator.h"

#include <QDir>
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

QStringList YtDlpLocator::defaultSearchPaths() {
    return {QStringLiteral("/opt/homebrew/bin/yt-dlp"), QStringLiteral("/usr/local/bin/yt-dlp"),
            QStringLiteral("/usr/bin/yt-dlp"), QDir::homePath() + QStringLiteral("/.local/bin/yt-dlp")};
}

} // namespace vorlix
