#include "Vorlix/library/DownloadsFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace vorlix {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A name's bytes with everything outside printable ASCII written as \xHH.
QString escapedName(const std::string& bytes) {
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

bool hasMp3Extension(const std::string& bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    const QByteArray tail = QByteArray::fromStdString(bytes.substr(bytes.size() - 4)).toLower();
    return tail == ".mp3";
}

} // namespace

bool isRegularFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(path), error);
}

std::shared_ptr<audio::AudioFile> openTrackFile(const QString& path, QString* errorText) {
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
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = QFileInfo(path).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalFile.isEmpty()) {
        return false;
    }
    return canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

QString sameFileKey(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

DownloadsFolderListing listDownloadsFolder(const QString& folder, const QString& manifestPath) {
    DownloadsFolderListing listing;
    std::error_code error;
    std::filesystem::directory_iterator entries(nativePath(folder), error);
    if (error) {
        listing.error = QString::fromStdString(error.message());
        return listing;
    }
    const QString manifest = sameFileKey(manifestPath);
    // Stepped by hand: the range loop would throw where a step fails.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().native();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
        if (decoder.hasError()) {
            if (hasMp3Extension(name)) {
                listing.unreadableNames << escapedName(name);
            }
            continue;
        }
        if (QFileInfo(decoded).suffix().toLower() != QLatin1String("mp3")) {
            continue;
        }
        // Follows links; a named pipe, a socket, a folder or a dangling link is no track.
        std::error_code statusError;
        if (!entry.is_regular_file(statusError)) {
            continue;
        }
        const QString path = QFileInfo(folder + QLatin1Char('/') + decoded).filePath();
        if (sameFileKey(path) == manifest) {
            continue;
        }
        listing.tracks << path;
    }
    if (error) {
        listing.error = QString::fromStdString(error.message());
    }
    return listing;
}

} // namespace vorlix
