// The import deck's preview: the selected track alone, looping through the
// import deck's time-pitch unit and mixer into the effects rack.
#include "Vorlix/model/VorlixViewModel.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"

#include "audio/files/AudioFile.h"
#include "audio/nodes/PlayerNode.h"
#include "common/MainThread.h"

#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace vorlix {

using namespace vorlix::audio;

void VorlixViewModel::toggleImportPlay() {
    if (importPlaying) {
        stopImport();
    } else {
        playImport();
    }
}

void VorlixViewModel::playImport() {
    const std::optional<VorlImportedTrack> track = selectedTrack();
    if (!track) {
        return;
    }
    stopImport();
    currentTrackPosition = 0.0;
    // No sandbox grants file access here: the path is only remembered, and let go
    // at the same moments.
    importSecurityScopedURL_ = track->url;
    const QPointer<VorlixViewModel> self(this);
    const QString path = track->url;
    QThreadPool::globalInstance()->start([self, path] {
        QString error;
        std::shared_ptr<const AudioFile> file = openTrackFile(path, &error);
        postToMainThread(self, [file, error](VorlixViewModel& model) {
            if (!file) {
                model.importSecurityScopedURL_.reset();
                qCWarning(vorlixLibrary).noquote() << QStringLiteral("Vorlix import: ") + error;
                model.reportPlaybackFailure(QStringLiteral("❌ ") + error);
                return;
            }
            model.prepareImportPlayback(file);
            model.scheduleWholeImportLoop();
        });
    });
}

void VorlixViewModel::prepareImportPlayback(std::shared_ptr<const AudioFile> file) {
    prepareAudioEngineIfNeeded();
    importFile_ = std::move(file);
    currentTrackDuration = importFile_->sampleRate() > 0.0
                               ? static_cast<double>(importFile_->frameCount()) / importFile_->sampleRate()
                               : 0.0;
}

void VorlixViewModel::scheduleWholeImportLoop() {
    if (!importFile_) {
        return;
    }
    audio_->nodes().importPlayer->stop();
    audio_->nodes().importPlayer->reset();
    audio_->nodes().importPlayer->play();
    ++importGeneration_;
    queueImportPass(importFile_, 0, true);
    queueImportPass(importFile_, 0, true);
    importPlaying = true;
    applyMixLevels();
}

void VorlixViewModel::queueImportPass(std::shared_ptr<const AudioFile> file, FrameCount startFrame,
                                      bool resetPositionWhenConsumed) {
    const QPointer<VorlixViewModel> self(this);
    const quint64 generation = importGeneration_;
    // One whole pass always waits behind the one playing, so the loop point has no
    // gap; a pass reports when its last frame has played, which is when the shown
    // position goes back to the start, and queues the next waiting pass. A pass of
    // an older chain (replaced by a seek, a restart or a stop) starts nothing.
    const FrameCount length = file->frameCount();
    const bool segment = startFrame > 0 && startFrame < length;
    Completion next = [self, file, generation, resetPositionWhenConsumed, segment](CompletionReason reason) {
        if (!self || reason == CompletionReason::Dropped || !self->importPlaying ||
            self->importGeneration_ != generation) {
            return;
        }
        // A whole pass without audio would be followed by another at once, for ever.
        if (reason == CompletionReason::Empty && !segment) {
            const QString text = self->playbackFailureText(file->path());
            qCWarning(vorlixLibrary).noquote() << QStringLiteral("Vorlix import: ") + text;
            self->stopImport();
            self->reportPlaybackFailure(QStringLiteral("❌ ") + text);
            return;
        }
        if (resetPositionWhenConsumed) {
            self->currentTrackPosition = 0.0;
        }
        self->queueImportPass(file, 0, true);
    };
    if (segment) {
        audio_->nodes().importPlayer->scheduleSegment(file, startFrame, length - startFrame, std::move(next),
                                                      CompletionTiming::DataRendered);
    } else {
        audio_->nodes().importPlayer->scheduleFile(file, std::move(next), CompletionTiming::DataRendered);
    }
}

void VorlixViewModel::seekImport(double fraction) {
    if (!importPlaying || !importFile_) {
        return;
    }
    currentTrackPosition = fraction * currentTrackDuration;
    audio_->nodes().importPlayer->stop();
    audio_->nodes().importPlayer->reset();
    const double length = static_cast<double>(importFile_->frameCount());
    const FrameCount startFrame = std::isfinite(fraction) ? static_cast<FrameCount>(fraction * length) : 0;
    ++importGeneration_;
    // After the sought part the whole file loops again; the position runs on.
    queueImportPass(importFile_, startFrame, false);
    queueImportPass(importFile_, 0, true);
    audio_->nodes().importPlayer->play();
}

void VorlixViewModel::stopImport() {
    importPlaying = false;
    ++importGeneration_;
    audio_->nodes().importPlayer->stop();
    audio_->nodes().importPlayer->reset();
    currentTrackPosition = 0.0;
}

} // namespace vorlix
