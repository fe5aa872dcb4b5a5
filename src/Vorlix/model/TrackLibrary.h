#pragma once

#include "Vorlix/library/DownloadsFolderWriter.h"
#include "Vorlix/library/VorlImportedTrack.h"
#include "Vorlix/model/Published.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorlix {

class DeskClock;

// The track library: the downloads folder and its manifest, the tracks restored from them at
// start, the waveform summaries, the file picker and removal. Main thread only.
class TrackLibrary {
  public:
    struct Services {
        // The user's Documents folder; the downloads folder lives inside it.
        QString documentsFolder;
        // Asks the user for audio files (the model's environment); empty picks nothing.
        std::function<void(QObject* context, std::function<void(QStringList picked)>)> pickAudioFiles;
        // Stops a track leaving the library, and lets go of its player and file.
        std::function<void(const QUuid& id)> letGoOfTrack;
        // Stops the import deck's preview and lets go of its file.
        std::function<void()> letGoOfPreview;
    };

    // The library's tracks and the selected one.
    struct Desk {
        // Bounds the life of analyses, restores and picks that end on a later turn.
        QObject& owner;
        Published<QList<VorlImportedTrack>>& importedTracks;
        Published<std::optional<QUuid>>& selectedImportId;
    };

    TrackLibrary(Desk desk, DeskClock& clock, Services services);
    TrackLibrary(const TrackLibrary&) = delete;
    TrackLibrary& operator=(const TrackLibrary&) = delete;

    const QString& directory() const { return directory_; }
    const QString& manifestPath() const { return manifestPath_; }

    // Analyses the track's file off the main thread; `done` runs on the main thread while the
    // owner lives.
    void analyzeWaveform(const VorlImportedTrack& track,
                         std::function<void(std::optional<QList<float>>)> done);
    // Analyses the track's file and stores its summary in the library's entry.
    void startWaveformTask(const VorlImportedTrack& track);

    // Restores the tracks of the manifest, then adds those of the folder it does not name.
    void restore();
    void holdRestore();
    void releaseRestore();

    // Saves the manifest from the library as it is now.
    void save();
    void holdSaves();
    void releaseSaves();
    // The manifest's saves and the deletions of removed tracks' files are done off the main
    // thread, in order: this returns once everything asked for so far is done.
    void waitForWrites();

    // How a track comes to the library after the restore.
    enum class Arrival {
        // Picked in the open panel: its summary is made before it joins, the pick selects once
        // all its files have joined, and no manifest is written.
        picked,
        // A finished download: selected at once and written to the manifest; its summary follows.
        downloaded,
    };
    // Appends a track at the end of the library: the one way a track joins it after the restore.
    void add(const VorlImportedTrack& track, Arrival arrival);

    void pickFiles();
    void remove(const QUuid& id);

  private:
    // A track as the manifest keeps it: its name and its file's name.
    struct SavedTrack {
        QString name;
        QString filename;
        friend bool operator==(const SavedTrack&, const SavedTrack&) = default;
    };
    // Adds the tracks of the folder the library does not have yet, but for the entries named in
    // `notTracks`, then saves the manifest unless it already holds the library (`saved`: what it
    // holds, when it could be read whole).
    void scanFolder(const std::optional<QList<SavedTrack>>& saved, const QSet<QString>& notTracks);
    QList<SavedTrack> savedTracks() const;
    // Appends the tracks of the restore or the scan, in order, and has their waveforms made.
    void appendRestored(const QList<VorlImportedTrack>& tracks);
    // The name of a track's file however it is reached (sameFileKey), kept once worked out:
    // a removal compares it with every other track's.
    const QString& fileKeyOf(const VorlImportedTrack& track);

    Desk desk_;
    DeskClock& clock_;
    Services services_;
    QString directory_;
    QString manifestPath_;
    QHash<QUuid, QString> fileKeys_;
    DownloadsFolderWriter folderWriter_;
    bool savesHeld_ = false;
    bool saveWaiting_ = false;
    bool restoreHeld_ = false;
    bool restoreWaiting_ = false;
};

} // namespace vorlix
