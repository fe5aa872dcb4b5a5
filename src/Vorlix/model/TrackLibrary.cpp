// The track library: waveform summaries, the downloads folder and its manifest,
// the file picker and removal.
#include "Vorlix/model/TrackLibrary.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/DownloadsManifest.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/WaveformAnalysis.h"
#include "Vorlix/model/DeskClock.h"

#include "common/BackgroundWork.h"
#include "common/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace vorlix {

TrackLibrary::TrackLibrary(Desk desk, DeskClock& clock, Services services)
    : desk_(desk), clock_(clock), services_(std::move(services)),
      directory_(QDir(services_.documentsFolder).filePath(QStringLiteral("Vorlix Downloads"))),
      manifestPath_(QDir(directory_).filePath(QStringLiteral("downloads.json"))),
      folderWriter_(manifestPath_) {}

// --- waveform summaries ---

void TrackLibrary::analyzeWaveform(const VorlImportedTrack& track,
                                   std::function<void(std::optional<QList<float>>)> done) {
    const QPointer<QObject> self(&desk_.owner);
    const QString path = track.url;
    runInBackground([self, path, done = std::move(done)]() mutable {
        std::optional<QList<float>> summary = analyzeWaveformFile(path);
        postToMainThread(self, [summary = std::move(summary), done = std::move(done)](QObject&) mutable {
            done(std::move(summary));
        });
    });
}

void TrackLibrary::startWaveformTask(const VorlImportedTrack& track) {
    const QUuid id = track.id;
    analyzeWaveform(track, [this, id](std::optional<QList<float>> summary) {
        if (!summary) {
            return;
        }
        // Matched by id: a track removed in the meantime is simply not found.
        desk_.importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) {
            for (VorlImportedTrack& entry : tracks) {
                if (entry.id == id) {
                    entry.waveformData = std::move(summary);
                    break;
                }
            }
        });
    });
}

// --- downloads folder and manifest ---

namespace {

// Names for one log line, however many there are: the first few and how many more.
QString boundedNames(const QStringList& names) {
    static constexpr qsizetype kNamesShown = 10;
    QString text = names.mid(0, kNamesShown).join(QLatin1String(", "));
    if (names.size() > kNamesShown) {
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    }
    return text;
}

} // namespace

void TrackLibrary::holdRestore() {
    restoreHeld_ = true;
}

void TrackLibrary::releaseRestore() {
    restoreHeld_ = false;
    if (std::exchange(restoreWaiting_, false)) {
        postToMainThread(QPointer<QObject>(&desk_.owner), [this](QObject&) { restore(); });
    }
}

void TrackLibrary::restore() {
    if (restoreHeld_) {
        restoreWaiting_ = true;
        return;
    }
    QString error;
    if (!makeFolder(directory_, &error)) {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to create downloads directory: ") + error;
        return;
    }
    // A save cut short by a kill leaves files of our own beside the manifest.
    for (const QString& leftover : removeStaleManifestFiles(manifestPath_)) {
        qCInfo(vorlixLibrary).noquote()
            << QStringLiteral("Removed the leftover of an interrupted save: ") + leftover;
    }
    // So do downloads cut short; none of their files is a track, also where one cannot be removed.
    const InterruptedDownloads interrupted = removeInterruptedDownloads(directory_);
    if (!interrupted.removed.isEmpty()) {
        qCInfo(vorlixLibrary).noquote()
            << QStringLiteral("Removed the leftovers of interrupted downloads: ") +
                   boundedNames(interrupted.removed);
    }
    if (!interrupted.kept.isEmpty()) {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to remove the leftovers of interrupted downloads (%1): %2")
                   .arg(boundedNames(interrupted.kept), interrupted.keptReason);
    }
    // What the manifest holds, when the library can be compared with it: a start that changes
    // nothing writes nothing (its ids and dates are never read back).
    std::optional<QList<SavedTrack>> saved;
    if (QFileInfo::exists(manifestPath_)) {
        const DownloadsManifestContents contents = readDownloadsManifest(manifestPath_, clock_.wallTime());
        if (contents.isValid() && contents.problems.isEmpty()) {
            saved.emplace();
            for (const DownloadedTrackInfo& entry : contents.entries) {
                saved->append({entry.name, entry.filename});
            }
        }
        if (!contents.isValid()) {
            qCWarning(vorlixLibrary).noquote()
                << QStringLiteral("Failed to load downloads manifest: ") + contents.error;
        } else {
            // One bad entry costs only itself, not the names of all the others.
            for (const QString& problem : contents.problems) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("Failed to load downloads manifest: ") + problem;
            }
            const QString manifest = sameFileKey(manifestPath_);
            QList<VorlImportedTrack> restored;
            for (const DownloadedTrackInfo& entry : contents.entries) {
                const QString path = QDir(directory_).filePath(entry.filename);
                if (interrupted.names.contains(entry.filename) || !QFileInfo::exists(path)) {
                    continue;
                }
                // The manifest is never a track (removing it would delete the manifest), and
                // only a regular file can be played without blocking.
                const QString key = sameFileKey(path);
                if (key == manifest || !isRegularFile(path)) {
                    qCWarning(vorlixLibrary).noquote()
                        << QStringLiteral("Failed to load downloads manifest: ") +
                               QStringLiteral("“%1” is no audio file of the library.").arg(entry.filename);
                    continue;
                }
                VorlImportedTrack track(path);
                track.name = entry.name;
                fileKeys_.insert(track.id, key);
                restored.append(track);
            }
            appendRestored(restored);
            if (!desk_.importedTracks->isEmpty() && !desk_.selectedImportId.get()) {
                desk_.selectedImportId = desk_.importedTracks->front().id;
            }
        }
    }
    scanFolder(saved, interrupted.names);
}

void TrackLibrary::scanFolder(const std::optional<QList<SavedTrack>>& saved, const QSet<QString>& notTracks) {
    const DownloadsFolderListing listing = listDownloadsFolder(directory_, manifestPath_, notTracks);
    if (!listing.error.isEmpty()) {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to scan downloads directory: ") + listing.error;
        return;
    }
    if (!listing.unreadableNames.isEmpty()) {
        // One line for all of them; a folder of thousands gives a bounded line.
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Skipped audio files whose names are not valid UTF-8: ") +
                   boundedNames(listing.unreadableNames);
    }
    QSet<QString> known;
    for (const VorlImportedTrack& track : desk_.importedTracks.get()) {
        known.insert(fileKeyOf(track));
    }
    QList<VorlImportedTrack> found;
    for (qsizetype index = 0; index < listing.tracks.size(); ++index) {
        const QString& path = listing.tracks[index];
        const QString& key = listing.keys[index];
        if (known.contains(key)) {
            continue;
        }
        VorlImportedTrack track(path);
        fileKeys_.insert(track.id, key);
        found.append(track);
        known.insert(key);
    }
    appendRestored(found);
    if (!saved || *saved != savedTracks()) {
        save();
    }
}

void TrackLibrary::appendRestored(const QList<VorlImportedTrack>& tracks) {
    if (tracks.isEmpty()) {
        return;
    }
    // One change for all of them: every view of the library hears of hundreds of tracks once.
    desk_.importedTracks.mutate([&](QList<VorlImportedTrack>& library) { library.append(tracks); });
    for (const VorlImportedTrack& track : tracks) {
        startWaveformTask(track);
    }
}

const QString& TrackLibrary::fileKeyOf(const VorlImportedTrack& track) {
    auto found = fileKeys_.find(track.id);
    if (found == fileKeys_.end()) {
        found = fileKeys_.insert(track.id, sameFileKey(track.url));
    }
    return found.value();
}

void TrackLibrary::holdSaves() {
    savesHeld_ = true;
}

void TrackLibrary::releaseSaves() {
    savesHeld_ = false;
    if (saveWaiting_) {
        saveWaiting_ = false;
        save();
    }
}

QList<TrackLibrary::SavedTrack> TrackLibrary::savedTracks() const {
    QList<SavedTrack> tracks;
    tracks.reserve(desk_.importedTracks->size());
    for (const VorlImportedTrack& track : desk_.importedTracks.get()) {
        tracks.append({track.name, QFileInfo(track.url).fileName()});
    }
    return tracks;
}

void TrackLibrary::save() {
    if (savesHeld_) {
        // Written from the library as it is then: the latest state is the one saved.
        saveWaiting_ = true;
        return;
    }
    QList<DownloadedTrackInfo> entries;
    entries.reserve(desk_.importedTracks->size());
    for (const VorlImportedTrack& track : desk_.importedTracks.get()) {
        entries.append({uuidText(track.id), track.name, QFileInfo(track.url).fileName(), clock_.wallTime()});
    }
    folderWriter_.saveManifest(std::move(entries));
}

void TrackLibrary::waitForWrites() {
    folderWriter_.finish();
}

// --- adding, the file picker and removal ---

void TrackLibrary::add(const VorlImportedTrack& track, Arrival arrival) {
    // A file removed a moment ago may be picked again before its deletion's turn.
    folderWriter_.keepFile(track.url);
    desk_.importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) { tracks.append(track); });
    if (arrival == Arrival::downloaded) {
        desk_.selectedImportId = track.id;
        save();
        startWaveformTask(track);
    }
}

void TrackLibrary::pickFiles() {
    const QPointer<QObject> self(&desk_.owner);
    auto whenPicked = [this, self](QStringList files) {
        if (!self || files.isEmpty()) {
            return;
        }
        // One file after the other: each joins the library once its own summary is made.
        auto next = std::make_shared<std::function<void(int)>>();
        *next = [this, self, files, next](int index) {
            if (!self) {
                return;
            }
            if (index >= files.size()) {
                if (!desk_.selectedImportId.get() && !desk_.importedTracks->isEmpty()) {
                    desk_.selectedImportId = desk_.importedTracks->back().id;
                }
                *next = nullptr; // ends the cycle of the function holding itself
                return;
            }
            // Only regular files can be played without blocking; the manifest is no track.
            if (!isRegularFile(files[index]) || sameFileKey(files[index]) == sameFileKey(manifestPath_)) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("Failed to load track: ") +
                           QStringLiteral("“%1” is no audio file.").arg(QFileInfo(files[index]).fileName());
                (*next)(index + 1);
                return;
            }
            VorlImportedTrack track(files[index]);
            analyzeWaveform(track,
                            [this, self, track, next, index](std::optional<QList<float>> summary) mutable {
                                if (!self || !*next) {
                                    return;
                                }
                                if (summary) {
                                    track.waveformData = std::move(summary);
                                }
                                add(track, Arrival::picked);
                                (*next)(index + 1);
                            });
        };
        (*next)(0);
    };
    if (services_.pickAudioFiles) {
        services_.pickAudioFiles(&desk_.owner, std::move(whenPicked));
    }
}

void TrackLibrary::remove(const QUuid& id) {
    for (const VorlImportedTrack& track : desk_.importedTracks.get()) {
        if (track.id != id) {
            continue;
        }
        services_.letGoOfTrack(id);
        // The file goes only when no other track of the library plays it, and never the manifest.
        // Its own key is worked out afresh: what is deleted is decided on the file as it is now.
        const QString fileKey = sameFileKey(track.url);
        fileKeys_.remove(id);
        const bool shared = std::any_of(
            desk_.importedTracks->cbegin(), desk_.importedTracks->cend(),
            [&](const VorlImportedTrack& other) { return other.id != id && fileKeyOf(other) == fileKey; });
        const QFileInfo file(track.url);
        if (shared) {
            qCInfo(vorlixLibrary).noquote() << QStringLiteral("Kept downloaded file: ") + file.fileName() +
                                                   QStringLiteral(" (another track plays it)");
        } else if (liesInside(track.url, directory_) && file.isFile() && !file.isSymLink() &&
                   fileKey != sameFileKey(manifestPath_)) {
            folderWriter_.removeFile(track.url);
        }
        break;
    }
    const bool wasSelected = desk_.selectedImportId.get() == id;
    desk_.importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) {
        tracks.removeIf([&](const VorlImportedTrack& track) { return track.id == id; });
    });
    save();
    if (wasSelected) {
        services_.letGoOfPreview();
        if (desk_.importedTracks->isEmpty()) {
            desk_.selectedImportId = std::nullopt;
        } else {
            desk_.selectedImportId = desk_.importedTracks->front().id;
        }
    }
}

} // namespace vorlix
