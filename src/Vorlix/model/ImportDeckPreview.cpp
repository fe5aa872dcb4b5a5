// The import deck's preview: the selected track alone, looping through the
// import deck's time-pitch unit and mixer into the effects rack.
#include "Vorlix/model/ImportDeckPreview.h"

#include "Vorlix/library/DownloadsFolder.h"
#include "Vorlix/library/LibraryLogging.h"
#include "Vorlix/model/DeskAudio.h"

#include "audio/files/AudioFile.h"
#include "audio/nodes/PlayerNode.h"
#include "common/BackgroundWork.h"
#include "common/MainThread.h"

#include <QPointer>

#include <cmath>

namespace vorlix {

using namespace vorlix::audio;

ImportDeckPreview::ImportDeckPreview(Desk desk, DeskAudio& audio) : desk_(std::move(desk)), audio_(audio) {}

ImportDeckPreview::~ImportDeckPreview() = default;

void ImportDeckPreview::toggle() {
    if (desk_.importPlaying) {
        stop();
    } else {
        play();
    }
}

void ImportDeckPreview::release() {
    securityScopedURL_.reset();
    file_.reset();
}

void ImportDeckPreview::play() {
    const std::optional<VorlImportedTrack> track = desk_.trackToPreview();
    if (!track) {
        return;
    }
    stop();
    desk_.currentTrackPosition = 0.0;
    securityScopedURL_ = track->url;
    const QPointer<QObject> guard(&desk_.owner);
    const QString path = track->url;
    runInBackground([this, guard, path] {
        QString error;
        std::shared_ptr<const AudioFile> file = openTrackFile(path, &error);
        postToMainThread(guard, [this, file, error](QObject&) {
            if (!file) {
                securityScopedURL_.reset();
                qCWarning(vorlixLibrary).noquote() << QStringLiteral("Vorlix import: ") + error;
                desk_.statusLine.reportFailure(QStringLiteral("❌ ") + error);
                return;
            }
            prepare(file);
            scheduleWholeLoop();
        });
    });
}

void ImportDeckPreview::prepare(std::shared_ptr<const AudioFile> file) {
    desk_.prepareAudioEngine();
    file_ = std::move(file);
    desk_.currentTrackDuration =
        file_->sampleRate() > 0.0 ? static_cast<double>(file_->frameCount()) / file_->sampleRate() : 0.0;
}

void ImportDeckPreview::scheduleWholeLoop() {
    if (!file_) {
        return;
    }
    audio_.nodes().importPlayer->stop();
    audio_.nodes().importPlayer->reset();
    audio_.nodes().importPlayer->play();
    ++generation_;
    queuePass(file_, 0, true);
    queuePass(file_, 0, true);
    desk_.importPlaying = true;
    desk_.applyMix();
}

void ImportDeckPreview::queuePass(std::shared_ptr<const AudioFile> file, FrameCount startFrame,
                                  bool resetPositionWhenConsumed) {
    const QPointer<QObject> guard(&desk_.owner);
    const quint64 generation = generation_;
    // One whole pass always waits behind the one playing, so the loop point has no
    // gap; a pass reports when its last frame has played, which is when the shown
    // position goes back to the start, and queues the next waiting pass. A pass of
    // an older chain (replaced by a seek, a restart or a stop) starts nothing.
    const FrameCount length = file->frameCount();
    const bool segment = startFrame > 0 && startFrame < length;
    Completion next = [this, guard, file, generation, resetPositionWhenConsumed,
                       segment](CompletionReason reason) {
        if (!guard || reason == CompletionReason::Dropped || !desk_.importPlaying ||
            generation_ != generation) {
            return;
        }
        // A whole pass without audio would be followed by another at once, for ever.
        if (reason == CompletionReason::Empty && !segment) {
            const QString text = TrackPlayback::failureText(file->path());
            qCWarning(vorlixLibrary).noquote() << QStringLiteral("Vorlix import: ") + text;
            stop();
            desk_.statusLine.reportFailure(QStringLiteral("❌ ") + text);
            return;
        }
        if (resetPositionWhenConsumed) {
            desk_.currentTrackPosition = 0.0;
        }
        queuePass(file, 0, true);
    };
    if (segment) {
        audio_.nodes().importPlayer->scheduleSegment(file, startFrame, length - startFrame, std::move(next),
                                                     CompletionTiming::DataRendered);
    } else {
        audio_.nodes().importPlayer->scheduleFile(file, std::move(next), CompletionTiming::DataRendered);
    }
}

void ImportDeckPreview::seek(double fraction) {
    if (!desk_.importPlaying || !file_) {
        return;
    }
    desk_.currentTrackPosition = fraction * desk_.currentTrackDuration;
    audio_.nodes().importPlayer->stop();
    audio_.nodes().importPlayer->reset();
    const double length = static_cast<double>(file_->frameCount());
    const FrameCount startFrame = std::isfinite(fraction) ? static_cast<FrameCount>(fraction * length) : 0;
    ++generation_;
    // After the sought part the whole file loops again; the position runs on.
    queuePass(file_, startFrame, false);
    queuePass(file_, 0, true);
    audio_.nodes().importPlayer->play();
}

void ImportDeckPreview::stop() {
    desk_.importPlaying = false;
    ++generation_;
    audio_.nodes().importPlayer->stop();
    audio_.nodes().importPlayer->reset();
    desk_.currentTrackPosition = 0.0;
}

} // namespace vorlix
