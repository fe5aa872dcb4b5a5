/*
 * Finds the newest downloaded audio file in a folder. Files are kept when their suffix,
 * lowercased, is in the fixed list of extensions. A non-empty `containing` narrows them to names
 * holding that text, but only when at least one file matches. The file with the latest birth time
 * wins, and an empty string means no folder or no audio file.
 */
#include "Vorlix/library/AudioFileSearch.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace vorlix {

QStringList downloadedAudioExtensions() {
    return {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("webm"), QStringLiteral("opus"),
            QStringLiteral("ogg"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("aac")};
}

QString findMostRecentAudio(const QString& folder, const QString& containing) {
    const QDir directory(folder);
    if (!directory.exists()) {
        return {};
    }
    // Hidden files are left out unless QDir::Hidden is given; name order makes ties repeatable.
    const QFileInfoList entries = directory.entryInfoList(QDir::Files, QDir::Name);
    const QStringList extensions = downloadedAudioExtensions();
    QFileInfoList audio;
    for (const QFileInfo& entry : entries) {
        // suffix() is the text after the last dot, so "take.final.MP3" gives "mp3" and matches.
        if (extensions.contains(entry.suffix().toLower())) {
            audio << entry;
        }
    }
    if (!containing.isEmpty()) {
        QFileInfoList matching;
        for (const QFileInfo& entry : audio) {
            if (entry.fileName().contains(containing, Qt::CaseSensitive)) {
                matching << entry;
            }
        }
        if (!matching.isEmpty()) {
            // When no name contains the text, the search falls back to all audio files rather than
            // returning nothing.
            audio = matching;
        }
    }
    if (audio.isEmpty()) {
        return {};
    }
    auto created = [](const QFileInfo& entry) {
        const QDateTime birth = entry.birthTime();
        // Files without a birth time rank below all others.
        return birth.isValid() ? birth.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // max_element keeps the first of equal maxima, so among ties, or when no birth times exist,
    // the name that sorts first is returned.
    const auto newest =
        std::max_element(audio.cbegin(), audio.cend(),
                         [&](const QFileInfo& a, const QFileInfo& b) { return created(a) < created(b); });
    return newest->filePath();
}

} // namespace vorlix
