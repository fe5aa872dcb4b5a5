// The track library: waveform summaries, the downloads folder and its manifest,
// the file picker and removal.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/DownloadsManifest.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/WaveformAnalysis.h"
#include "Vorlix/model/ImportDeckPreview.h"
#include "Vorlix/model/TrackPlayback.h"

#include "audio/engine/AudioEngine.h"
#include "audio/nodes/PlayerNode.h"
#include "common/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace vorlix {

// --- waveform summaries ---

void VorlixViewModel::analyzeWaveform(const VorlImportedTrack& track,
                                      std::function<void(std::optional<QList<float>>)> done) {
    const QPointer<VorlixViewModel> self(this);
    const QString path = track.url;
    QThreadPool::globalInstance()->start([self, path, done = std::move(done)]() mutable {
        std::optional<QList<float>> summary = analyzeWaveformFile(path);
        postToMainThread(self, [summary = std::move(summary), done = std::move(done)](
                                   VorlixViewModel&) mutable { done(std::move(summary)); });
    });
}

void VorlixViewModel::startWaveformTask(const VorlImportedTrack& track) {
    const QUuid id = track.id;
    analyzeWaveform(track, [this, id](std::optional<QList<float>> summary) {
        if (!summary) {
            return;
        }
        // Matched by id: a track removed in the meantime is simply not found.
        importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) {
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

void VorlixViewModel::holdLibraryRestore() {
    restoreHeld_ = true;
}

void VorlixViewModel::releaseLibraryRestore() {
    restoreHeld_ = false;
    if (std::exchange(restoreWaiting_, false)) {
        postToMainThread(QPointer<VorlixViewModel>(this),
                         [](VorlixViewModel& model) { model.loadSavedDownloads(); });
    }
}

void VorlixViewModel::loadSavedDownloads() {
    if (restoreHeld_) {
        restoreWaiting_ = true;
        return;
    }
    QString error;
    if (!makeFolder(downloadsDir_, &error)) {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to create downloads directory: ") + error;
        return;
    }
    // A save cut short by a kill leaves files of our own beside the manifest.
    for (const QString& leftover : removeStaleManifestFiles(downloadsManifestURL_)) {
        qCInfo(vorlixLibrary).noquote()
            << QStringLiteral("Removed the leftover of an interrupted save: ") + leftover;
    }
    // So do downloads cut short; none of their files is a track.
    const QStringList interrupted = removeInterruptedDownloads(downloadsDir_);
    if (!interrupted.isEmpty()) {
        qCInfo(vorlixLibrary).noquote()
            << QStringLiteral("Removed the leftovers of interrupted downloads: ") + boundedNames(interrupted);
    }
    if (QFileInfo::exists(downloadsManifestURL_)) {
        const DownloadsManifestContents contents =
            readDownloadsManifest(downloadsManifestURL_, environment_.clock->wallTime());
        if (!contents.isValid()) {
            qCWarning(vorlixLibrary).noquote()
                << QStringLiteral("Failed to load downloads manifest: ") + contents.error;
        } else {
            // One bad entry costs only itself, not the names of all the others.
            for (const QString& problem : contents.problems) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("Failed to load downloads manifest: ") + problem;
            }
            const QString manifest = sameFileKey(downloadsManifestURL_);
            QList<VorlImportedTrack> restored;
            for (const DownloadedTrackInfo& entry : contents.entries) {
                const QString path = QDir(downloadsDir_).filePath(entry.filename);
                if (!QFileInfo::exists(path)) {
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
                trackFileKeys_.insert(track.id, key);
                restored.append(track);
            }
            appendRestoredTracks(restored);
            if (!importedTracks->isEmpty() && !selectedImportId.get()) {
                selectedImportId = importedTracks->front().id;
            }
        }
    }
    scanDownloadsDirectory();
}

void VorlixViewModel::scanDownloadsDirectory() {
    const DownloadsFolderListing listing = listDownloadsFolder(downloadsDir_, downloadsManifestURL_);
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
    for (const VorlImportedTrack& track : importedTracks.get()) {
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
        trackFileKeys_.insert(track.id, key);
        found.append(track);
        known.insert(key);
    }
    appendRestoredTracks(found);
    saveDownloadsManifest();
}

void VorlixViewModel::appendRestoredTracks(const QList<VorlImportedTrack>& tracks) {
    if (tracks.isEmpty()) {
        return;
    }
    // One change for all of them: every view of the library hears of hundreds of tracks once.
    importedTracks.mutate([&](QList<VorlImportedTrack>& library) { library.append(tracks); });
    for (const VorlImportedTrack& track : tracks) {
        startWaveformTask(track);
    }
}

const QString& VorlixViewModel::fileKeyOf(const VorlImportedTrack& track) {
    auto found = trackFileKeys_.find(track.id);
    if (found == trackFileKeys_.end()) {
        found = trackFileKeys_.insert(track.id, sameFileKey(track.url));
    }
    return found.value();
}

void VorlixViewModel::holdManifestSaves() {
    manifestSavesHeld_ = true;
}

void VorlixViewModel::releaseManifestSaves() {
    manifestSavesHeld_ = false;
    if (manifestSaveWaiting_) {
        manifestSaveWaiting_ = false;
        saveDownloadsManifest();
    }
}

void VorlixViewModel::saveDownloadsManifest() {
    if (manifestSavesHeld_) {
        // Written from the library as it is then: the latest state is the one saved.
        manifestSaveWaiting_ = true;
        return;
    }
    QList<DownloadedTrackInfo> entries;
    for (const VorlImportedTrack& track : importedTracks.get()) {
        entries.append({uuidText(track.id), track.name, QFileInfo(track.url).fileName(),
                        environment_.clock->wallTime()});
    }
    QString error;
    if (!vorlix::saveDownloadsManifest(downloadsManifestURL_, entries, &error)) {
        qCWarning(vorlixLibrary).noquote() << QStringLiteral("Failed to save downloads manifest: ") + error;
    }
}

// --- file picker and removal ---

void VorlixViewModel::pickImportFiles() {
    const QPointer<VorlixViewModel> self(this);
    auto whenPicked = [self](QStringList files) {
        if (!self || files.isEmpty()) {
            return;
        }
        // One file after the other: each joins the library once its own summary is made.
        auto next = std::make_shared<std::function<void(int)>>();
        *next = [self, files, next](int index) {
            if (!self) {
                return;
            }
            if (index >= files.size()) {
                if (!self->selectedImportId.get() && !self->importedTracks->isEmpty()) {
                    self->selectedImportId = self->importedTracks->back().id;
                }
                *next = nullptr; // ends the cycle of the function holding itself
                return;
            }
            // Only regular files can be played without blocking; the manifest is no track.
            if (!isRegularFile(files[index]) ||
                sameFileKey(files[index]) == sameFileKey(self->downloadsManifestURL_)) {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("Failed to load track: ") +
                           QStringLiteral("“%1” is no audio file.").arg(QFileInfo(files[index]).fileName());
                (*next)(index + 1);
                return;
            }
            VorlImportedTrack track(files[index]);
            self->analyzeWaveform(track, [self, track, next,
                                          index](std::optional<QList<float>> summary) mutable {
                if (!self || !*next) {
                    return;
                }
                if (summary) {
                    track.waveformData = std::move(summary);
                }
                self->importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) { tracks.append(track); });
                (*next)(index + 1);
            });
        };
        (*next)(0);
    };
    if (environment_.pickAudioFiles) {
        environment_.pickAudioFiles(this, std::move(whenPicked));
    }
}

void VorlixViewModel::removeImport(const QUuid& id) {
    for (const VorlImportedTrack& track : importedTracks.get()) {
        if (track.id != id) {
            continue;
        }
        // A removed track must not go on playing unseen, nor read a file being deleted.
        if (playback_->player(id) || playingTrackIds->contains(id) || pausedTrackIds->contains(id)) {
            stopTrack(id);
        }
        playback_->forget(id);
        // The file goes only when no other track of the library plays it, and never the manifest.
        // Its own key is worked out afresh: what is deleted is decided on the file as it is now.
        const QString fileKey = sameFileKey(track.url);
        trackFileKeys_.remove(id);
        const bool shared = std::any_of(
            importedTracks->cbegin(), importedTracks->cend(),
            [&](const VorlImportedTrack& other) { return other.id != id && fileKeyOf(other) == fileKey; });
        const QFileInfo file(track.url);
        if (shared) {
            qCInfo(vorlixLibrary).noquote() << QStringLiteral("Kept downloaded file: ") + file.fileName() +
                                                   QStringLiteral(" (another track plays it)");
        } else if (liesInside(track.url, downloadsDir_) && file.isFile() && !file.isSymLink() &&
                   fileKey != sameFileKey(downloadsManifestURL_)) {
            QFile doomed(track.url);
            if (doomed.remove()) {
                qCInfo(vorlixLibrary).noquote()
                    << QStringLiteral("Deleted downloaded file: ") + file.fileName();
            } else {
                qCWarning(vorlixLibrary).noquote()
                    << QStringLiteral("Failed to delete file: ") + doomed.errorString();
            }
        }
        break;
    }
    const bool wasSelected = selectedImportId.get() == id;
    importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) {
        tracks.removeIf([&](const VorlImportedTrack& track) { return track.id == id; });
    });
    saveDownloadsManifest();
    if (wasSelected) {
        stopImport();
        importDeck_->release();
        if (importedTracks->isEmpty()) {
            selectedImportId = std::nullopt;
        } else {
            selectedImportId = importedTracks->front().id;
        }
    }
}

} // namespace vorlix
