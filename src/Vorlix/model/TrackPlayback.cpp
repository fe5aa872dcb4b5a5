// Multi-track playback: any number of library tracks looping at once through
// the effects rack, each with its own player, volume and position.
#include "Vorlix/model/TrackPlayback.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/model/DeskAudio.h"

#include "audio/engine/AudioEngine.h"
#include "audio/files/AudioFile.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "common/BackgroundWork.h"
#include "common/MainThread.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vorlix {

using namespace vorlix::audio;

namespace {

// The position clock's period, 33,333,333 ns, is about a thirtieth of a second, so published
// positions move roughly 30 times a second.
std::chrono::nanoseconds positionInterval() {
    return std::chrono::nanoseconds(33'333'333);
}

// Gives the length in seconds as frames over rate: 441,000 frames at 44,100 Hz gives 10.0. A file
// with no positive rate gives 0, and updatePositions then holds that track at position 0.
double fileDuration(const AudioFile& file) {
    return file.sampleRate() > 0.0 ? static_cast<double>(file.frameCount()) / file.sampleRate() : 0.0;
}

} // namespace

// Nothing is built here: players, files and the position clock appear only once a track first
// plays.
TrackPlayback::TrackPlayback(Desk desk, DeskAudio& audio, DeskClock& clock)
    : desk_(std::move(desk)), audio_(audio), clock_(clock) {}

TrackPlayback::~TrackPlayback() = default;

std::shared_ptr<PlayerNode> TrackPlayback::player(const QUuid& id) const {
    return players_.value(id);
}

// Stopping first clears the published state and the player's queue while the player is still in
// players_. Taking the player out afterwards leaves later loop completions with no player to
// schedule on.
void TrackPlayback::forget(const QUuid& id) {
    // It must not go on playing unseen, nor read a file about to be deleted.
    if (player(id) || desk_.playingTrackIds->contains(id) || desk_.pausedTrackIds->contains(id)) {
        stop(id);
    }
    if (auto player = players_.take(id)) {
        audio_.engine().detach(*player);
    }
    // Dropping the cached file releases this object's hold on the track's file before the file
    // leaves the library.
    files_.remove(id);
}

// The published sets pick the path. A playing track pauses and banks its position. A paused track
// resumes on the same player. A track in neither set starts afresh from its last seek position.
void TrackPlayback::toggle(const QUuid& id) {
    desk_.prepareAudioEngine();
    if (desk_.playingTrackIds->contains(id)) {
        pause(id);
    } else if (desk_.pausedTrackIds->contains(id)) {
        resume(id);
    } else {
        play(id, std::nullopt);
    }
}

// The id is looked up in the library on each call, so a track that has left the library cannot
// start; an unknown id returns with nothing changed.
void TrackPlayback::play(const QUuid& id, std::optional<double> fromPosition) {
    const VorlImportedTrack* track = nullptr;
    for (const VorlImportedTrack& entry : desk_.importedTracks.get()) {
        if (entry.id == id) {
            track = &entry;
            break;
        }
    }
    if (track == nullptr) {
        return;
    }
    const QString path = track->url;
    desk_.prepareAudioEngine();
    // Each track gets one player, made on its first play and kept across stops. The player feeds
    // the pre-effects mixer, so every track passes through the effects rack.
    if (!players_.contains(id)) {
        auto player = std::make_shared<PlayerNode>();
        audio_.engine().attach(player);
        audio_.engine().connect(*player, *audio_.nodes().preEffectsMixer);
        players_.insert(id, player);
    }
    // A first play, or the first play after stopWithoutAudio dropped the file, opens the file
    // asynchronously. Later plays restart at once from the cached file.
    if (!files_.contains(id)) {
        openThenPlay(id, path, fromPosition);
        return;
    }
    startFromFile(id, fromPosition);
}

// Opening probes the file, which may be slow (a network folder, a huge file): it runs
// off the main thread, and the track starts when its file is open.
void TrackPlayback::openThenPlay(const QUuid& id, const QString& path, std::optional<double> fromPosition) {
    // A second play while the same file is still opening takes the first play back instead of
    // opening twice. Toggle reaches this because an opening track is in neither set, and
    // finishOpening then sees the play as unwanted.
    if (opening_.remove(id) > 0) {
        return;
    }
    opening_.insert(id, fromPosition);
    // The guard ties the posted result, and so the captured this, to the life of the desk's owner.
    const QPointer<QObject> guard(&desk_.owner);
    runInBackground([this, guard, id, path] {
        QString error;
        // This runs off the main thread and touches no member state, only the copied id and path.
        std::shared_ptr<const AudioFile> file = openTrackFile(path, &error);
        postToMainThread(guard, [this, id, file, error](QObject&) { finishOpening(id, file, error); });
    });
}

void TrackPlayback::finishOpening(const QUuid& id, std::shared_ptr<const AudioFile> file,
                                  const QString& error) {
    // wanted is read before take because take returns nullopt both for a missing entry and for a
    // play with no start position; contains tells these two cases apart.
    const bool wanted = opening_.contains(id);
    const std::optional<double> fromPosition = opening_.take(id);
    // The track may have left the library while its file was opening; the result is then dropped
    // and nothing is cached.
    const bool inLibrary = std::any_of(desk_.importedTracks->cbegin(), desk_.importedTracks->cend(),
                                       [&](const VorlImportedTrack& track) { return track.id == id; });
    if (!inLibrary) {
        return;
    }
    // A failed open is always logged, but it reaches the status line only while the play is still
    // wanted, so a play already taken back fails quietly.
    if (!file) {
        qCWarning(vorlixLibrary).noquote() << QStringLiteral("Failed to load track: ") + error;
        if (wanted) {
            desk_.statusLine.reportFailure(QStringLiteral("❌ ") + error);
        }
        return;
    }
    // An already cached file is kept. The duration is published when the file first arrives, and
    // seek and updatePositions both need that duration before they act on the track.
    if (!files_.contains(id)) {
        const double duration = fileDuration(*file);
        files_.insert(id, std::move(file));
        desk_.trackDurations.mutate([&](QHash<QUuid, double>& durations) { durations.insert(id, duration); });
    }
    // The track starts only if its play is still wanted and nothing has started or paused it
    // meanwhile.
    if (wanted && !desk_.playingTrackIds->contains(id) && !desk_.pausedTrackIds->contains(id)) {
        startFromFile(id, fromPosition);
    }
}

// Precondition: players_ and files_ already hold the id, because operator[] would add empty
// entries. The start is the explicit position, else the last seek or banked position, else 0. For
// example, a seek to 30 s on a stopped track makes the next toggle start at 30 s.
void TrackPlayback::startFromFile(const QUuid& id, std::optional<double> fromPosition) {
    const auto& player = players_[id];
    const auto file = files_[id];
    const double start = fromPosition.value_or(seekPositions_.value(id, 0.0));
    desk_.trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, start); });
    seekPositions_.insert(id, start);
    // The live position is always seekPositions_ plus (media time now minus startTimes_), so both
    // values are reset together here.
    startTimes_.insert(id, clock_.mediaTime());
    // A track whose volume was never set plays at 0.8.
    player->setVolume(static_cast<float>(desk_.trackVolumes->value(id, 0.8)));
    // Stopping and resetting clears anything still queued from the previous chain of passes before
    // the new one is scheduled.
    player->stop();
    player->reset();
    std::optional<FrameCount> startFrame;
    // A start frame is set only for a positive start. For example, 2.0 s at 48,000 Hz gives frame
    // 96,000; a start of 0 schedules the whole file.
    if (start > 0.0) {
        startFrame = static_cast<FrameCount>(start * file->sampleRate());
    }
    if (!player->isPlaying()) {
        player->play();
    }
    // Raising the generation makes completions from earlier passes stop at their generation check,
    // so only the chain scheduled next can reschedule itself.
    ++loopGeneration_[id];
    scheduleLoop(id, file, startFrame);
    // The playing and paused sets are kept disjoint: a track moves into one set and out of the
    // other in the same step.
    desk_.playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.insert(id); });
    desk_.pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    startClock();
}

// Each pass schedules the next one from its completion, so a track loops until it is stopped or
// its generation changes.
void TrackPlayback::scheduleLoop(const QUuid& id, std::shared_ptr<const AudioFile> file,
                                 std::optional<FrameCount> startFrame) {
    const auto player = players_.value(id);
    if (!player || !file) {
        return;
    }
    const quint64 generation = loopGeneration_.value(id);
    const QPointer<QObject> guard(&desk_.owner);
    const FrameCount length = file->frameCount();
    // Only a start strictly inside the file makes a partial first pass; a start of 0, or one at or
    // past the end, plays the whole file. The flag is captured so the completion knows which kind
    // of pass ended.
    const bool segment = startFrame && *startFrame > 0 && *startFrame < length;
    // Consumed as soon as the pass plays with all of it read ahead, which leaves the
    // whole read-ahead for the next pass to be queued behind it: no gap at the loop.
    Completion next = [this, guard, id, file, generation, segment](CompletionReason reason) {
        // A dropped pass, or one that completes after the owner is gone, ends the chain.
        if (!guard || reason == CompletionReason::Dropped) {
            return;
        }
        if (loopGeneration_.value(id) != generation) {
            return;
        }
        // A pause does not end the loop: the paused player still holds the pass.
        if (!desk_.playingTrackIds->contains(id) && !desk_.pausedTrackIds->contains(id)) {
            return;
        }
        // A whole pass without audio would be followed by another at once, for ever: the
        // file is gone or unreadable. What a sought part lacks, a whole pass may still have.
        if (reason == CompletionReason::Empty && !segment) {
            stopWithoutAudio(id);
            return;
        }
        // Every later pass starts at frame 0: the loop point goes back to the beginning of the
        // file.
        scheduleLoop(id, file, std::nullopt);
    };
    if (segment) {
        // The segment runs to the end of the file: with a length of 480,000 and a start at 96,000,
        // it plays 384,000 frames.
        player->scheduleSegment(file, *startFrame, length - *startFrame, std::move(next),
                                CompletionTiming::DataConsumed);
    } else {
        player->scheduleFile(file, std::move(next), CompletionTiming::DataConsumed);
    }
}

// The path is used only for the message; it stays empty if the id is no longer in the library.
void TrackPlayback::stopWithoutAudio(const QUuid& id) {
    QString path;
    for (const VorlImportedTrack& track : desk_.importedTracks.get()) {
        if (track.id == id) {
            path = track.url;
        }
    }
    const QString text = failureText(path);
    qCWarning(vorlixLibrary).noquote() << QStringLiteral("Failed to play track: ") + text;
    // Stop clears the published state first; the file is then dropped so the next play opens it
    // afresh.
    stop(id);
    // Opened afresh by the next play, in case the file is back.
    files_.remove(id);
    desk_.statusLine.reportFailure(QStringLiteral("❌ ") + text);
}

QString TrackPlayback::failureText(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // A file that still exists as a regular file but played nothing is reported as holding no
    // audio; otherwise it is reported as gone.
    return isRegularFile(path)
               ? QStringLiteral("“%1” stopped: it holds no audio that can be played.").arg(name)
               : QStringLiteral("“%1” stopped: its file is gone.").arg(name);
}

void TrackPlayback::StatusLine::reportFailure(const QString& text) const {
    // Setting the published status is the whole report: whatever shows playbackStatus picks up the
    // text.
    playbackStatus = text;
}

void TrackPlayback::startClock() {
    // One timer serves every track, and a second start is a no-op while the timer exists.
    if (positionClock_) {
        return;
    }
    positionClock_ = clock_.makeTimer();
    positionClock_->start(positionInterval(), true, [this] { updatePositions(); });
}

void TrackPlayback::updatePositions() {
    // The clock stops itself on the first tick with nothing playing, so pausing or stopping every
    // track ends the ticking.
    if (desk_.playingTrackIds->isEmpty()) {
        stopClock();
        return;
    }
    const double now = clock_.mediaTime();
    // Every playing track's position in one store: one announcement a tick, however many play.
    desk_.trackPositions.mutate([&](QHash<QUuid, double>& positions) {
        for (const QUuid& id : desk_.playingTrackIds.get()) {
            // A playing track lacking a start time, duration or seek position is skipped rather
            // than given a guessed position.
            if (!startTimes_.contains(id) || !desk_.trackDurations->contains(id) ||
                !seekPositions_.contains(id)) {
                continue;
            }
            const double duration = desk_.trackDurations->value(id);
            double position = seekPositions_.value(id) + (now - startTimes_.value(id));
            // Worked example: duration 10, seek 0, start 100 and now 113.2 give position 13.2,
            // which wraps to 3.2. The seek is set to 0 and the start to 110.0, so the next tick
            // goes on from 3.2 with no lag.
            if (position >= duration) {
                // The audio went on into its next pass at the loop point, and so does the position:
                // counted from the tick that noticed the wrap it would fall a tick behind every pass.
                position = duration > 0.0 ? std::fmod(position, duration) : 0.0;
                seekPositions_.insert(id, 0.0);
                startTimes_.insert(id, now - position);
            }
            positions.insert(id, position);
        }
    });
}

void TrackPlayback::stopClock() {
    positionClock_.reset();
}

// Pausing keeps the player's queued pass, so resume goes on from the same audio. Worked example:
// seek 5.0, start 20.0 and now 27.5 bank a position of 12.5.
void TrackPlayback::pause(const QUuid& id) {
    const auto player = players_.value(id);
    if (!player) {
        return;
    }
    player->pause();
    if (startTimes_.contains(id)) {
        const double banked = seekPositions_.value(id, 0.0) + (clock_.mediaTime() - startTimes_.value(id));
        seekPositions_.insert(id, banked);
        desk_.trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, banked); });
    }
    desk_.playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    desk_.pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.insert(id); });
}

// Resume schedules nothing new. The banked position is already in seekPositions_, so only the
// start time is renewed.
void TrackPlayback::resume(const QUuid& id) {
    const auto player = players_.value(id);
    if (!player) {
        return;
    }
    player->play();
    startTimes_.insert(id, clock_.mediaTime());
    desk_.playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.insert(id); });
    desk_.pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    startClock();
}

// The position is a fraction of the duration, clamped to 0..1, and a non-finite value counts as 0.
// For example, 0.25 of a 200 s track gives 50 s and a start frame of 0.25 × frameCount.
void TrackPlayback::seek(const QUuid& id, double position) {
    if (!files_.contains(id) || !players_.contains(id) || !desk_.trackDurations->contains(id)) {
        return;
    }
    // Whether the track was playing is read first. A paused or stopped track gets the new loop
    // queued from the sought frame but stays silent, and its later resume or play starts from
    // there.
    const bool wasPlaying = desk_.playingTrackIds->contains(id);
    const double fraction = std::isfinite(position) ? std::max(0.0, std::min(1.0, position)) : 0.0;
    const double seconds = fraction * desk_.trackDurations->value(id);
    seekPositions_.insert(id, seconds);
    desk_.trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, seconds); });
    const auto player = players_.value(id);
    const auto file = files_.value(id);
    player->stop();
    player->reset();
    // The generation is raised before the new chain is scheduled, so the chain just cleared by
    // reset cannot continue.
    ++loopGeneration_[id];
    scheduleLoop(id, file, static_cast<FrameCount>(fraction * static_cast<double>(file->frameCount())));
    if (wasPlaying) {
        player->play();
        startTimes_.insert(id, clock_.mediaTime());
    }
}

void TrackPlayback::setVolume(const QUuid& id, double volume) {
    // The volume is stored even when the track has no player, so startFromFile applies it when the
    // track later plays.
    desk_.trackVolumes.mutate([&](QHash<QUuid, double>& volumes) { volumes.insert(id, volume); });
    if (const auto player = players_.value(id)) {
        player->setVolume(static_cast<float>(volume));
    }
}

// Stop keeps the player and the cached file, so a later play restarts at once from position 0.
void TrackPlayback::stop(const QUuid& id) {
    opening_.remove(id); // a play still opening its file is taken back too
    if (const auto player = players_.value(id)) {
        player->stop();
        player->reset();
    }
    desk_.playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    desk_.pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    desk_.trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, 0.0); });
    seekPositions_.insert(id, 0.0);
    startTimes_.remove(id);
}

// Only the players of playing tracks are stopped, and then both sets are emptied at once;
// positions and seek positions are left as they are.
void TrackPlayback::stopAll() {
    opening_.clear();
    for (const QUuid& id : desk_.playingTrackIds.get()) {
        if (const auto player = players_.value(id)) {
            player->stop();
            player->reset();
        }
    }
    desk_.playingTrackIds = QSet<QUuid>();
    desk_.pausedTrackIds = QSet<QUuid>();
}

} // namespace vorlix
