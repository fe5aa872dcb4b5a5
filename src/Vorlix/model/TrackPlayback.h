#pragma once

#include "Vorlix/library/VorlImportedTrack.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Published.h"

#include "audio/graph/AudioBuffer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix::audio {
class AudioFile;
class PlayerNode;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;

// Multi-track playback: any number of library tracks looping at once through the effects
// rack, each with its own player, volume and position, and the clock that publishes their
// positions. Main thread only.
class TrackPlayback {
  public:
    // Where the tracks and the preview tell a failure to play: a status of playback's own.
    struct StatusLine {
        Published<QString>& playbackStatus;

        void reportFailure(const QString& text) const;
    };

    // The library's tracks and the playback values the tracks publish.
    struct Desk {
        // Bounds the life of files opened off the main thread and of loops still queued.
        QObject& owner;
        std::function<void()> prepareAudioEngine;
        const Published<QList<VorlImportedTrack>>& importedTracks;
        Published<QSet<QUuid>>& playingTrackIds;
        Published<QSet<QUuid>>& pausedTrackIds;
        Published<QHash<QUuid, double>>& trackVolumes;
        Published<QHash<QUuid, double>>& trackPositions;
        Published<QHash<QUuid, double>>& trackDurations;
        StatusLine statusLine;
    };

    TrackPlayback(Desk desk, DeskAudio& audio, DeskClock& clock);
    ~TrackPlayback();
    TrackPlayback(const TrackPlayback&) = delete;
    TrackPlayback& operator=(const TrackPlayback&) = delete;

    // Why a file stopped playing, by whether it is still there.
    static QString failureText(const QString& path);

    void toggle(const QUuid& id);
    void play(const QUuid& id, std::optional<double> fromPosition);
    void pause(const QUuid& id);
    void resume(const QUuid& id);
    void seek(const QUuid& id, double position);
    void setVolume(const QUuid& id, double volume);
    void stop(const QUuid& id);
    void stopAll();
    // Stops the position clock (the desk's end).
    void stopClock();
    // Lets go of a track leaving the library: it stops, its player leaves the graph and its
    // file is closed.
    void forget(const QUuid& id);
    std::shared_ptr<audio::PlayerNode> player(const QUuid& id) const;
    // Every player made so far.
    const QHash<QUuid, std::shared_ptr<audio::PlayerNode>>& players() const { return players_; }

  private:
    void openThenPlay(const QUuid& id, const QString& path, std::optional<double> fromPosition);
    void finishOpening(const QUuid& id, std::shared_ptr<const audio::AudioFile> file, const QString& error);
    void startFromFile(const QUuid& id, std::optional<double> fromPosition);
    void scheduleLoop(const QUuid& id, std::shared_ptr<const audio::AudioFile> file,
                      std::optional<audio::FrameCount> startFrame);
    void stopWithoutAudio(const QUuid& id);
    void startClock();
    void updatePositions();

    Desk desk_;
    DeskAudio& audio_;
    DeskClock& clock_;
    QHash<QUuid, std::shared_ptr<audio::PlayerNode>> players_;
    QHash<QUuid, std::shared_ptr<const audio::AudioFile>> files_;
    QHash<QUuid, double> startTimes_;
    QHash<QUuid, double> seekPositions_;
    // Each (re)start of a track's loop opens a new chain of passes; a pass from an older
    // chain whose completion arrives late must not start a second one.
    QHash<QUuid, quint64> loopGeneration_;
    // Tracks whose file is being opened off the main thread, with the start position their
    // play asked for. A toggle meanwhile takes the play back.
    QHash<QUuid, std::optional<double>> opening_;
    std::unique_ptr<DeskTimer> positionClock_;
};

} // namespace vorlix
