#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace vorlix {

// One entry of downloads.json: a library track's display name and file name.
struct DownloadedTrackInfo {
    QString id;          // the track's id as upper-case UUID text; never used when reading
    QString name;        // the display name given back to the track
    QString filename;    // a bare file name, looked up inside the downloads folder
    QDateTime dateAdded; // the time of the save; never used when reading

    friend bool operator==(const DownloadedTrackInfo&, const DownloadedTrackInfo&) = default;
};

struct DownloadsManifestContents {
    QList<DownloadedTrackInfo> entries;
    // One text per entry that was left out (not an object, a missing text, a file name that is
    // not bare); the entries around it are kept.
    QStringList problems;
    // Set when the whole file is unusable (not JSON, or its top level is not an array); then there
    // are no entries.
    QString error;

    bool isValid() const { return error.isEmpty(); }
};

// A manifest larger than this is refused whole, unread: even ten thousand tracks need far less.
inline constexpr qint64 kMaxDownloadsManifestBytes = 16 * 1024 * 1024;
// A name read from a manifest is cut to this many characters (the last of them "…").
inline constexpr qsizetype kMaxTrackNameCharacters = 256;

// The 36-character upper-case text form of a UUID, without braces.
QString uuidText(const QUuid& id);
// Whether a manifest file name names a file directly inside the downloads folder: not empty,
// no "/", no NUL, not "." or "..".
bool isBareFileName(const QString& name);

// The manifest text: a pretty-printed JSON array with one object per entry, its keys in the order
// "id", "name", "filename", "dateAdded"; dates in UTC with whole seconds and "Z".
QByteArray encodeDownloadsManifest(const QList<DownloadedTrackInfo>& entries);
// Reads a manifest. A "dateAdded" that is missing or cannot be read becomes `now`; a name longer
// than kMaxTrackNameCharacters is cut short.
DownloadsManifestContents decodeDownloadsManifest(const QByteArray& data, const QDateTime& now);
// Reads and decodes the manifest file at `path`, refusing (as unusable) what is not a regular file
// (opening a named pipe would wait for a writer) or is larger than kMaxDownloadsManifestBytes.
DownloadsManifestContents readDownloadsManifest(const QString& path, const QDateTime& now);
// `name` cut to kMaxTrackNameCharacters, never inside a character, "…" marking the cut.
QString shortenedTrackName(const QString& name);
// Writes the manifest so that it is either wholly replaced or left as it was: the text goes whole
// into a temporary file of its own beside it, held while it is written, which then takes the
// manifest's place. Two desks saving at once each land whole, the later one last. On failure
// returns false with a description in errorText.
bool saveDownloadsManifest(const QString& path, const QList<DownloadedTrackInfo>& entries,
                           QString* errorText = nullptr);

// The hidden file earlier versions wrote a save into before it took the manifest's place:
// ".downloads.json.saving". A save cut short by a kill leaves at most the temporary file it is
// written through (FileReplacement's), and one of an earlier version this file and the temporary
// files named after it (with a full stop and six letters or digits), all named as nothing but ours.
QString manifestStagingPath(const QString& manifestPath);
// Removes such leftovers beside the manifest (regular files only, never through a link, never a
// file a live save holds); returns the names removed.
QStringList removeStaleManifestFiles(const QString& manifestPath);

} // namespace vorlix
