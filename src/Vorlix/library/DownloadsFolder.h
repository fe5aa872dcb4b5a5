#pragma once

#include "audio/files/AudioFile.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace vorlix {

// Whether the path names a regular file, after following links. Only asks for the file's status:
// nothing is opened, so a named pipe, a socket or a device never blocks the caller.
bool isRegularFile(const QString& path);

// Opens a track's audio file, refusing what is not a regular file before it is opened: opening a
// named pipe would wait for a writer that never comes.
std::shared_ptr<audio::AudioFile> openTrackFile(const QString& path, QString* errorText);

// Creates a folder with its missing parents; an existing folder is fine.
bool makeFolder(const QString& path, QString* errorText);
// Whether `path` lies inside `folder`, decided on canonical paths (no "..", no links out).
bool liesInside(const QString& path, const QString& folder);
// Names one file however it is reached: two paths with the same key are the same file.
QString sameFileKey(const QString& path);

// The names of the entries directly inside `folder`, read from the folder alone (no entry is
// looked at), in the order the file system lists them; names that are not valid UTF-8 are
// left out. Empty when the folder cannot be listed.
QStringList entryNames(const QString& folder);
// Removes the file at `path` if it is a regular file and no link; whether it did. When such a
// file is there but cannot be removed, errorText (if given) says why; anything else is left alone
// without a word.
bool removeRegularFile(const QString& path, QString* errorText = nullptr);

// What the start-up scan finds directly inside the downloads folder.
struct DownloadsFolderListing {
    // The MP3 files, in the order the file system lists them: regular files after following
    // links, never the manifest.
    QStringList tracks;
    // For each of `tracks`, the name of its file however it is reached (sameFileKey).
    QStringList keys;
    // MP3 entries whose names are not valid UTF-8, which no path text can name; non-ASCII bytes
    // shown as \xHH.
    QStringList unreadableNames;
    // Set when the folder cannot be listed.
    QString error;
};
// `notTracks`: names of entries that are no tracks whatever they hold.
DownloadsFolderListing listDownloadsFolder(const QString& folder, const QString& manifestPath,
                                           const QSet<QString>& notTracks = {});

// The hidden marker that a download in flight keeps beside its files until it has succeeded:
// "." + the download's name pattern ("ytdl_" and its id) + ".downloading".
QString downloadMarkerPath(const QString& folder, const QString& namePattern);

// A download's marker, held (an flock) for as long as the download may still write: a start of
// another desk on the same folder leaves the files it marks alone, while a desk that died, and
// with it its tool, has let go of them, and the next start removes them. Letting go leaves the
// marker, so what a failed run left goes at the next start too.
class DownloadMarker {
  public:
    // Makes the marker at `path` and holds it; nothing, and errorText says why, when it cannot.
    static std::unique_ptr<DownloadMarker> make(const QString& path, QString* errorText);
    ~DownloadMarker();
    DownloadMarker(const DownloadMarker&) = delete;
    DownloadMarker& operator=(const DownloadMarker&) = delete;

    // The descriptor that holds the marker, for the tool's guard to hold it as well.
    int descriptor() const { return descriptor_; }
    // The download has succeeded: removes the marker, then lets go of it.
    void remove();

  private:
    DownloadMarker(QString path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

    QString path_;
    int descriptor_ = -1;
};

// What the start found of downloads cut short.
struct InterruptedDownloads {
    // The names removed.
    QStringList removed;
    // The names that could not be removed (a folder that cannot be written), and why.
    QStringList kept;
    QString keptReason;
    // Every one of them, removed or kept, and the files of downloads that another desk still
    // runs: none is ever a track.
    QSet<QString> names;
};
// What downloads cut short leave in the folder: every file of a download whose marker is still
// there (a half-written MP3 still claims its full length), the marker itself, and yt-dlp's own
// temporary files of our "ytdl_" names (partial, fragment and intermediate files). Removes them,
// regular files only and never through a link, the markers last; but nothing of a download
// whose marker is held: another desk on the same folder is running it.
InterruptedDownloads removeInterruptedDownloads(const QString& folder);

} // namespace vorlix
