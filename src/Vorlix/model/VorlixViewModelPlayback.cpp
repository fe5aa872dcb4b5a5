// Multi-track playback: any number of library tracks looping at once through
// the effects rack, each with its own player, volume and position.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"

#include "audio/engine/AudioEngine.h"
#include "audio/files/AudioFile.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "common/MainThread.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace vorlix {

using namespace vorlix::audio;

// Each (re)start of a track's loop opens a new chain of passes; a pass from an
// older chain whose completion arrives late must not start a second one.
struct VorlixViewModel::PlaybackState {
    QHash<QUuid, quint64> loopGeneration;
    // Tracks whose file is being opened off the main thread, with the start position
    // their play asked for. A toggle meanwhile takes the play back.
    QHash<QUuid, std::optional<double>> opening;
};

namespace {

std::chrono::nanoseconds positionInterval() {
    return std::chrono::nanoseconds(33'333'333);
}

double fileDuration(const AudioFile& file) {
    return file.sampleRate() > 0.0 ? static_cast<double>(file.frameCount()) / file.sampleRate() : 0.0;
}

} // namespace

std::shared_ptr<PlayerNode> VorlixViewModel::trackPlayer(const QUuid& id) const {
    return trackPlayers_.value(id);
}

void VorlixViewModel::toggleTrackPlayback(const QUuid& id) {
    prepareAudioEngineIfNeeded();
    if (playingTrackIds->contains(id)) {
        pauseTrack(id);
    } else if (pausedTrackIds->contains(id)) {
        resumeTrack(id);
    } else {
        playTrack(id);
    }
}

void VorlixViewModel::playTrack(const QUuid& id, std::optional<double> fromPosition) {
    const VorlImportedTrack* track = nullptr;
    for (const VorlImportedTrack& entry : importedTracks.get()) {
        if (entry.id == id) {
            track = &entry;
            break;
        }
    }
    if (track == nullptr) {
        return;
    }
    const QString path = track->url;
    prepareAudioEngineIfNeeded();
    if (!trackPlayers_.contains(id)) {
        auto player = std::make_shared<PlayerNode>();
        audio_->engine().attach(player);
        audio_->engine().connect(*player, *audio_->nodes().preEffectsMixer);
        trackPlayers_.insert(id, player);
    }
    if (!playback_) {
        playback_ = std::make_shared<PlaybackState>();
    }
    if (!trackFiles_.contains(id)) {
        openTrackThenPlay(id, path, fromPosition);
        return;
    }
    startTrackFromFile(id, fromPosition);
}

// Opening probes the file, which may be slow (a network folder, a huge file): it runs
// off the main thread, and the track starts when its file is open.
void VorlixViewModel::openTrackThenPlay(const QUuid& id, const QString& path,
                                        std::optional<double> fromPosition) {
    if (playback_->opening.remove(id) > 0) {
        return;
    }
    playback_->opening.insert(id, fromPosition);
    const QPointer<VorlixViewModel> self(this);
    QThreadPool::globalInstance()->start([self, id, path] {
        QString error;
        std::shared_ptr<const AudioFile> file = openTrackFile(path, &error);
        postToMainThread(
            self, [id, file, error](VorlixViewModel& model) { model.finishOpeningTrack(id, file, error); });
    });
}

void VorlixViewModel::finishOpeningTrack(const QUuid& id, std::shared_ptr<const AudioFile> file,
                                         const QString& error) {
    const bool wanted = playback_->opening.contains(id);
    const std::optional<double> fromPosition = playback_->opening.take(id);
    const bool inLibrary = std::any_of(importedTracks->cbegin(), importedTracks->cend(),
                                       [&](const VorlImportedTrack& track) { return track.id == id; });
    if (!inLibrary) {
        return;
    }
    if (!file) {
        qCWarning(vorlixLibrary).noquote() << QStringLiteral("Failed to load track: ") + error;
        if (wanted) {
            reportPlaybackFailure(QStringLiteral("❌ ") + error);
        }
        return;
    }
    if (!trackFiles_.contains(id)) {
        const double duration = fileDuration(*file);
        trackFiles_.insert(id, std::move(file));
        trackDurations.mutate([&](QHash<QUuid, double>& durations) { durations.insert(id, duration); });
    }
    if (wanted && !playingTrackIds->contains(id) && !pausedTrackIds->contains(id)) {
        startTrackFromFile(id, fromPosition);
    }
}

void VorlixViewModel::startTrackFromFile(const QUuid& id, std::optional<double> fromPosition) {
    const auto& player = trackPlayers_[id];
    const auto file = trackFiles_[id];
    const double start = fromPosition.value_or(trackSeekPositions_.value(id, 0.0));
    trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, start); });
    trackSeekPositions_.insert(id, start);
    trackStartTimes_.insert(id, environment_.clock->mediaTime());
    player->setVolume(static_cast<float>(trackVolumes->value(id, 0.8)));
    player->stop();
    player->reset();
    std::optional<FrameCount> startFrame;
    if (start > 0.0) {
        startFrame = static_cast<FrameCount>(start * file->sampleRate());
    }
    if (!player->isPlaying()) {
        player->play();
    }
    ++playback_->loopGeneration[id];
    scheduleTrackLoop(id, file, startFrame);
    playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.insert(id); });
    pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    startDisplayLink();
}

void VorlixViewModel::scheduleTrackLoop(const QUuid& id, std::shared_ptr<const AudioFile> file,
                                        std::optional<FrameCount> startFrame) {
    const auto player = trackPlayers_.value(id);
    if (!player || !file) {
        return;
    }
    if (!playback_) {
        playback_ = std::make_shared<PlaybackState>();
    }
    const quint64 generation = playback_->loopGeneration.value(id);
    const QPointer<VorlixViewModel> self(this);
    const FrameCount length = file->frameCount();
    const bool segment = startFrame && *startFrame > 0 && *startFrame < length;
    // Consumed as soon as the pass plays with all of it read ahead, which leaves the
    // whole read-ahead for the next pass to be queued behind it: no gap at the loop.
    Completion next = [self, id, file, generation, segment](CompletionReason reason) {
        if (!self || reason == CompletionReason::Dropped) {
            return;
        }
        if (self->playback_->loopGeneration.value(id) != generation) {
            return;
        }
        // A pause does not end the loop: the paused player still holds the pass.
        if (!self->playingTrackIds->contains(id) && !self->pausedTrackIds->contains(id)) {
            return;
        }
        // A whole pass without audio would be followed by another at once, for ever: the
        // file is gone or unreadable. What a sought part lacks, a whole pass may still have.
        if (reason == CompletionReason::Empty && !segment) {
            self->stopTrackWithoutAudio(id);
            return;
        }
        self->scheduleTrackLoop(id, file, std::nullopt);
    };
    if (segment) {
        player->scheduleSegment(file, *startFrame, length - *startFrame, std::move(next),
                                CompletionTiming::DataConsumed);
    } else {
        player->scheduleFile(file, std::move(next), CompletionTiming::DataConsumed);
    }
}

void VorlixViewModel::stopTrackWithoutAudio(const QUuid& id) {
    QString path;
    for (const VorlImportedTrack& track : importedTracks.get()) {
        if (track.id == id) {
            path = track.url;
        }
    }
    const QString text = playbackFailureText(path);
    qCWarning(vorlixLibrary).noquote() << QStringLiteral("Failed to play track: ") + text;
    stopTrack(id);
    // Opened afresh by the next play, in case the file is back.
    trackFiles_.remove(id);
    reportPlaybackFailure(QStringLiteral("❌ ") + text);
}

QString VorlixViewModel::playbackFailureText(const QString& path) const {
    const QString name = QFileInfo(path).fileName();
    return isRegularFile(path)
               ? QStringLiteral("“%1” stopped: it holds no audio that can be played.").arg(name)
               : QStringLiteral("“%1” stopped: its file is gone.").arg(name);
}

// The library's status line, unless a download or an installation is telling its progress there.
void VorlixViewModel::reportPlaybackFailure(const QString& text) {
    if (!isDownloading && !isInstallingYTDLP) {
        downloadStatus = text;
    }
}

void VorlixViewModel::startDisplayLink() {
    if (positionUpdateTimer_) {
        return;
    }
    positionUpdateTimer_ = makeTimer();
    positionUpdateTimer_->start(positionInterval(), true, [this] { updateTrackPositions(); });
}

void VorlixViewModel::updateTrackPositions() {
    if (playingTrackIds->isEmpty()) {
        stopDisplayLink();
        return;
    }
    const double now = environment_.clock->mediaTime();
    // Every playing track's position in one store: one announcement a tick, however many play.
    trackPositions.mutate([&](QHash<QUuid, double>& positions) {
        for (const QUuid& id : playingTrackIds.get()) {
            if (!trackStartTimes_.contains(id) || !trackDurations->contains(id) ||
                !trackSeekPositions_.contains(id)) {
                continue;
            }
            const double duration = trackDurations->value(id);
            double position = trackSeekPositions_.value(id) + (now - trackStartTimes_.value(id));
            if (position >= duration) {
                // The audio went on into its next pass at the loop point, and so does the position:
                // counted from the tick that noticed the wrap it would fall a tick behind every pass.
                position = duration > 0.0 ? std::fmod(position, duration) : 0.0;
                trackSeekPositions_.insert(id, 0.0);
                trackStartTimes_.insert(id, now - position);
            }
            positions.insert(id, position);
        }
    });
}

void VorlixViewModel::stopDisplayLink() {
    positionUpdateTimer_.reset();
}

void VorlixViewModel::pauseTrack(const QUuid& id) {
    const auto player = trackPlayers_.value(id);
    if (!player) {
        return;
    }
    player->pause();
    if (trackStartTimes_.contains(id)) {
        const double banked = trackSeekPositions_.value(id, 0.0) +
                              (environment_.clock->mediaTime() - trackStartTimes_.value(id));
        trackSeekPositions_.insert(id, banked);
        trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, banked); });
    }
    playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.insert(id); });
}

void VorlixViewModel::resumeTrack(const QUuid& id) {
    const auto player = trackPlayers_.value(id);
    if (!player) {
        return;
    }
    player->play();
    trackStartTimes_.insert(id, environment_.clock->mediaTime());
    playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.insert(id); });
    pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    startDisplayLink();
}

void VorlixViewModel::seekTrack(const QUuid& id, double position) {
    if (!trackFiles_.contains(id) || !trackPlayers_.contains(id) || !trackDurations->contains(id)) {
        return;
    }
    const bool wasPlaying = playingTrackIds->contains(id);
    const double fraction = std::isfinite(position) ? std::max(0.0, std::min(1.0, position)) : 0.0;
    const double seconds = fraction * trackDurations->value(id);
    trackSeekPositions_.insert(id, seconds);
    trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, seconds); });
    const auto player = trackPlayers_.value(id);
    const auto file = trackFiles_.value(id);
    player->stop();
    player->reset();
    if (!playback_) {
        playback_ = std::make_shared<PlaybackState>();
    }
    ++playback_->loopGeneration[id];
    scheduleTrackLoop(id, file, static_cast<FrameCount>(fraction * static_cast<double>(file->frameCount())));
    if (wasPlaying) {
        player->play();
        trackStartTimes_.insert(id, environment_.clock->mediaTime());
    }
}

void VorlixViewModel::setTrackVolume(const QUuid& id, double volume) {
    trackVolumes.mutate([&](QHash<QUuid, double>& volumes) { volumes.insert(id, volume); });
    if (const auto player = trackPlayers_.value(id)) {
        player->setVolume(static_cast<float>(volume));
    }
}

void VorlixViewModel::stopTrack(const QUuid& id) {
    if (playback_) {
        playback_->opening.remove(id); // a play still opening its file is taken back too
    }
    if (const auto player = trackPlayers_.value(id)) {
        player->stop();
        player->reset();
    }
    playingTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    pausedTrackIds.mutate([&](QSet<QUuid>& ids) { ids.remove(id); });
    trackPositions.mutate([&](QHash<QUuid, double>& positions) { positions.insert(id, 0.0); });
    trackSeekPositions_.insert(id, 0.0);
    trackStartTimes_.remove(id);
}

void VorlixViewModel::stopAllTracks() {
    if (playback_) {
        playback_->opening.clear();
    }
    for (const QUuid& id : playingTrackIds.get()) {
        if (const auto player = trackPlayers_.value(id)) {
            player->stop();
            player->reset();
        }
    }
    playingTrackIds = QSet<QUuid>();
    pausedTrackIds = QSet<QUuid>();
}

} // namespace vorlix
