/*
 * Asks the file system about the downloads folder and tidies it, always on the bytes Qt would pass
 * for each path. Status checks never open a file, and listings drop names that are not valid
 * UTF-8. The start-up scan gathers the MP3 tracks with keys that name each file however it is
 * reached. DownloadMarker creates a hidden marker exclusively and holds an flock on it while a
 * download runs. removeInterruptedDownloads later removes the files of downloads whose marker was
 * left behind, and the markers themselves last, through FileReplacement::removeUnlessHeld.
 */
#include "Vorlix/library/DownloadsFolder.h"

#include "common/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

// QFile::encodeName gives the bytes Qt itself would use for this text, so std::filesystem and
// QFile name the same entry.
std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A name's bytes with everything outside printable ASCII written as \xHH.
QString escapedName(const std::string& bytes) {
    // Backslash is escaped as well, so a shown \xHH is never ambiguous: byte 0xC3 becomes \xC3 and
    // a backslash becomes \x5C.
    QString shown;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f && value != '\\') {
            shown += QLatin1Char(byte);
        } else {
            shown += QString::asprintf("\\x%02X", value);
        }
    }
    return shown;
}

// Works on raw bytes, so names that fail UTF-8 decoding can still be sorted out; "SONG.MP3"
// counts, and names under four bytes never do.
bool hasMp3Extension(const std::string& bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    const QByteArray tail = QByteArray::fromStdString(bytes.substr(bytes.size() - 4)).toLower();
    return tail == ".mp3";
}

} // namespace

// The error_code overload turns a missing path or a failed status into false instead of a throw.
bool isRegularFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(path), error);
}

std::shared_ptr<audio::AudioFile> openTrackFile(const QString& path, QString* errorText) {
    // The message gives only the file's name; QFileInfo::exists tells a missing path from one that
    // is a folder, pipe or the like.
    if (!isRegularFile(path)) {
        *errorText = QFileInfo::exists(path)
                         ? QStringLiteral("“%1” is not a regular file.").arg(QFileInfo(path).fileName())
                         : QStringLiteral("“%1” does not exist.").arg(QFileInfo(path).fileName());
        return nullptr;
    }
    return audio::AudioFile::open(path, errorText);
}

bool makeFolder(const QString& path, QString* errorText) {
    std::error_code error;
    const std::filesystem::path folder = nativePath(path);
    std::filesystem::create_directories(folder, error);
    // A plain file already standing at that name yields no creation error, so the folder check
    // afterwards turns it into not_a_directory.
    if (!error && !std::filesystem::is_directory(folder, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        *errorText = QString::fromStdString(error.message());
        return false;
    }
    return true;
}

bool liesInside(const QString& path, const QString& folder) {
    // canonicalFilePath resolves links and ".." and is empty for a path that does not exist, so a
    // missing file or folder is never inside.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = QFileInfo(path).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalFile.isEmpty()) {
        return false;
    }
    // The trailing '/' keeps "/a/bc" from counting as inside "/a/b" and keeps the folder from
    // lying inside itself.
    return canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

QString sameFileKey(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form; its absolute path, with links unresolved,
    // serves as the key.
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

QStringList entryNames(const QString& folder) {
    QStringList names;
    std::error_code error;
    std::filesystem::directory_iterator entries(nativePath(folder), error);
    // A failure to open or to step ends the loop quietly, keeping the names read so far.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().native();
        // A fresh stateless decoder for each name, so one bad name cannot taint the next; hasError
        // marks names that are not valid UTF-8.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
        if (!decoder.hasError()) {
            names << decoded;
        }
    }
    return names;
}

bool removeRegularFile(const QString& path, QString* errorText) {
    std::error_code error;
    // symlink_status does not follow links, so a link, even to a regular file, and a missing path
    // both return false with no text.
    const auto status = std::filesystem::symlink_status(nativePath(path), error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return false;
    }
    // remove returns false without an error when the file vanished after the check; then no text
    // is set either.
    if (std::filesystem::remove(nativePath(path), error) && !error) {
        return true;
    }
    if (error && errorText != nullptr) {
        *errorText = QString::fromStdString(error.message());
    }
    return false;
}

DownloadsFolderListing listDownloadsFolder(const QString& folder, const QString& manifestPath,
                                           const QSet<QString>& notTracks) {
    DownloadsFolderListing listing;
    std::error_code error;
    std::filesystem::directory_iterator entries(nativePath(folder), error);
    // A folder that cannot be opened gives a listing with only `error` set.
    if (error) {
        listing.error = QString::fromStdString(error.message());
        return listing;
    }
    const QString manifest = sameFileKey(manifestPath);
    // A file that is no link is named by the folder's own name and its entry: only links need
    // following, one by one.
    const QString canonicalFolder = sameFileKey(folder);
    // Stepped by hand: the range loop would throw where a step fails.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().native();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
        if (decoder.hasError()) {
            // An undecodable name is reported only when its bytes end in ".mp3"; other such
            // entries are skipped silently.
            if (hasMp3Extension(name)) {
                listing.unreadableNames << escapedName(name);
            }
            continue;
        }
        // The suffix test ignores case, and notTracks is matched against the decoded name exactly.
        if (QFileInfo(decoded).suffix().toLower() != QLatin1String("mp3") || notTracks.contains(decoded)) {
            continue;
        }
        // Follows links; a named pipe, a socket, a folder or a dangling link is no track.
        std::error_code statusError;
        if (!entry.is_regular_file(statusError)) {
            continue;
        }
        // The path keeps the folder text as the caller gave it; only the key is canonical.
        const QString path = QFileInfo(folder + QLatin1Char('/') + decoded).filePath();
        const QString key =
            entry.is_symlink(statusError) ? sameFileKey(path) : canonicalFolder + QLatin1Char('/') + decoded;
        // Comparing keys rather than texts also skips the manifest when it is reached through a
        // link.
        if (key == manifest) {
            continue;
        }
        listing.tracks << path;
        listing.keys << key;
    }
    // A step that failed part way leaves the tracks already found in the listing alongside the
    // error.
    if (error) {
        listing.error = QString::fromStdString(error.message());
    }
    return listing;
}

QString downloadMarkerPath(const QString& folder, const QString& namePattern) {
    // Folder "/d" with pattern "ytdl_0123ABCD" gives "/d/.ytdl_0123ABCD.downloading", the form
    // removeInterruptedDownloads matches.
    return QDir(folder).filePath(QLatin1Char('.') + namePattern + QStringLiteral(".downloading"));
}

std::unique_ptr<DownloadMarker> DownloadMarker::make(const QString& path, QString* errorText) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL fails when a marker of that name already exists, so two downloads never share one.
    // O_NOFOLLOW refuses a link standing at the path.
    const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    // Same device and inode for the open descriptor and for what the path names now means the path
    // still names the file this call created.
    const auto stillNamed = [&] {
        struct stat opened {};
        struct stat named {};
        return ::fstat(descriptor, &opened) == 0 && ::stat(name.constData(), &named) == 0 &&
               opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    };
    // On a file system without locks no start can take it either.
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (locked && stillNamed()) {
        return std::unique_ptr<DownloadMarker>(new DownloadMarker(path, descriptor));
    }
    // A start of another desk found it between its making and its lock, and took it for a dead
    // desk's: the download does not go on under a marker that start may remove.
    if (stillNamed()) {
        ::unlink(name.constData());
    }
    ::close(descriptor);
    *errorText = QStringLiteral("another desk's start took its marker");
    return nullptr;
}

// Closing releases the flock but leaves the marker file, which is what lets the next start treat
// the download as dead.
DownloadMarker::~DownloadMarker() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void DownloadMarker::remove() {
    // Removed while still held, so no start takes the finished files for leftovers meanwhile.
    removeRegularFile(path_);
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

InterruptedDownloads removeInterruptedDownloads(const QString& folder) {
    // A marker captures "ytdl_" and eight upper-case hex digits; `ours` captures the same pattern
    // at the start of a file name.
    static const QRegularExpression marker(QStringLiteral("^\\.(ytdl_[0-9A-F]{8})\\.downloading$"));
    static const QRegularExpression ours(QStringLiteral("^(ytdl_[0-9A-F]{8})\\."));
    // yt-dlp's names while it works: "X.webm.part", "X.part-Frag3", "X.ytdl", "X.temp.mp3" (the
    // conversion's output before its rename), "X.f251.webm" (one format of a merge).
    static const QRegularExpression temporary(
        QStringLiteral("^ytdl_[0-9A-F]{8}\\.(?:.*\\.)?(?:part|ytdl|part-Frag\\d+)$|"
                       "^ytdl_[0-9A-F]{8}\\.(?:temp|f\\d+)\\.[^.]+$"));
    QStringList names = entryNames(folder);
    // Sorted so the removed and kept lists come out in a stable order.
    names.sort();
    QSet<QString> marked;
    QStringList markers;
    // The first pass only records which patterns have a marker, so the second pass can judge every
    // file before any marker goes.
    for (const QString& name : std::as_const(names)) {
        const QRegularExpressionMatch match = marker.match(name);
        if (match.hasMatch()) {
            marked.insert(match.captured(1));
            markers << name;
        }
    }
    const QDir directory(folder);
    InterruptedDownloads found;
    // Each file goes only while no live desk holds its download's marker.
    const auto remove = [&](const QString& name, const QString& pattern) {
        QString error;
        switch (FileReplacement::removeUnlessHeld(directory.filePath(name),
                                                  downloadMarkerPath(folder, pattern), &error)) {
        case FileReplacement::Removal::removed:
            found.removed << name;
            found.names.insert(name);
            break;
        case FileReplacement::Removal::held:
            found.names.insert(name);
            break;
        case FileReplacement::Removal::failed:
            // Still there, and still no track.
            found.kept << name;
            found.names.insert(name);
            // Only the first failure's reason is kept.
            if (found.keptReason.isEmpty()) {
                found.keptReason = error;
            }
            break;
        // Nothing was there to remove, so the name is not recorded.
        case FileReplacement::Removal::none:
            break;
        }
    };
    for (const QString& name : std::as_const(names)) {
        const QRegularExpressionMatch match = ours.match(name);
        // With ".ytdl_0123ABCD.downloading" present, "ytdl_0123ABCD.mp3" goes. Without it only
        // temporaries go, such as "ytdl_0123ABCD.webm.part", while "ytdl_0123ABCD.mp3" matches
        // neither alternative and stays a track. Markers start with '.', so `ours` never matches
        // them here.
        if (match.hasMatch() && (marked.contains(match.captured(1)) || temporary.match(name).hasMatch())) {
            remove(name, match.captured(1));
        }
    }
    // Markers go after their files, so a start cut short midway still finds the remaining files
    // marked the next time.
    for (const QString& name : std::as_const(markers)) {
        remove(name, marker.match(name).captured(1));
    }
    return found;
}

} // namespace vorlix
