// The track library: waveform summaries, the downloads folder and its manifest,
// the file picker and removal.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/DownloadsManifest.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/library/WaveformAnalysis.h"

#include "audio/graph/AudioEngine.h"
#include "audio/graph/MainThread.h"
#include "audio/nodes/PlayerNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <filesystem>
#include <system_error>

namespace vorlix {

namespace {

// Creates a folder with its missing parents; an existing folder is fine.
bool makeFolder(const QString& path, QString* errorText) {
    std::error_code error;
    const std::filesystem::path folder(path.toStdString());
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

// Whether `path` lies inside `folder`, decided on canonical paths (no "..", no links out).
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

} // namespace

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

void VorlixViewModel::loadSavedDownloads() {
    QString error;
    if (!makeFolder(downloadsDir_, &error)) {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to create downloads directory: ") + error;
        return;
    }
    if (QFileInfo::exists(downloadsManifestURL_)) {
        QFile file(downloadsManifestURL_);
        DownloadsManifestContents contents;
        if (!file.open(QIODevice::ReadOnly)) {
            contents.error = file.errorString();
        } else {
            contents = decodeDownloadsManifest(file.readAll(), environment_.clock->wallTime());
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
            for (const DownloadedTrackInfo& entry : contents.entries) {
                const QString path = QDir(downloadsDir_).filePath(entry.filename);
                if (!QFileInfo::exists(path)) {
                    continue;
                }
                VorlImportedTrack track(path);
                track.name = entry.name;
                importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) { tracks.append(track); });
                startWaveformTask(track);
            }
            if (!importedTracks->isEmpty() && !selectedImportId.get()) {
                selectedImportId = importedTracks->front().id;
            }
        }
    }
    scanDownloadsDirectory();
}

void VorlixViewModel::scanDownloadsDirectory() {
    QDir folder(downloadsDir_);
    if (!folder.exists() || !folder.isReadable()) {
        qCWarning(vorlixLibrary).noquote()
            << QStringLiteral("Failed to scan downloads directory: ") +
                   QStringLiteral("The folder “%1” cannot be read.").arg(downloadsDir_);
        return;
    }
    // Regular files only: a folder that happens to be called "x.mp3" is no track.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QSet<QString> known;
    for (const VorlImportedTrack& track : importedTracks.get()) {
        known.insert(sameFileKey(track.url));
    }
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QStringLiteral("mp3") ||
            known.contains(sameFileKey(entry.filePath()))) {
            continue;
        }
        VorlImportedTrack track(entry.filePath());
        importedTracks.mutate([&](QList<VorlImportedTrack>& tracks) { tracks.append(track); });
        known.insert(sameFileKey(entry.filePath()));
        startWaveformTask(track);
    }
    saveDownloadsManifest();
}

void VorlixViewModel::saveDownloadsManifest() {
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
        stopTrack(id);
        if (auto player = trackPlayers_.take(id)) {
            engine_->disconnectOutput(*player);
        }
        trackFiles_.remove(id);
        const QFileInfo file(track.url);
        if (liesInside(track.url, downloadsDir_) && file.isFile() && !file.isSymLink()) {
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
        importSecurityScopedURL_.reset();
        importFile_.reset();
        if (importedTracks->isEmpty()) {
            selectedImportId = std::nullopt;
        } else {
            selectedImportId = importedTracks->front().id;
        }
    }
}

} // namespace vorlix
