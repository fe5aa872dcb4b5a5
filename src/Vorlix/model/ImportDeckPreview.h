#pragma once

#include "Vorlix/library/VorlImportedTrack.h"
#include "Vorlix/model/Published.h"
#include "Vorlix/model/TrackPlayback.h"

#include "audio/graph/AudioBuffer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix::audio {
class AudioFile;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;

// The import deck's preview: the selected track alone, looping through the import deck's
// time-pitch unit and mixer into the effects rack. Main thread only.
class ImportDeckPreview {
  public:
    // The deck's values, the track it previews and where a failure is told.
    struct Desk {
        // Bounds the life of files opened off the main thread and of passes still queued.
        QObject& owner;
        std::function<void()> prepareAudioEngine;
        // Hands the deck's level and rate to its player.
        std::function<void()> applyMix;
        std::function<std::optional<VorlImportedTrack>()> trackToPreview;
        Published<bool>& importPlaying;
        Published<double>& currentTrackPosition;
        Published<double>& currentTrackDuration;
        TrackPlayback::StatusLine statusLine;
    };

    ImportDeckPreview(Desk desk, DeskAudio& audio);
    ~ImportDeckPreview();
    ImportDeckPreview(const ImportDeckPreview&) = delete;
    ImportDeckPreview& operator=(const ImportDeckPreview&) = delete;

    void toggle();
    void play();
    void prepare(std::shared_ptr<const audio::AudioFile> file);
    void seek(double fraction);
    void stop();
    // Lets go of the previewed file (its track left the library, or the desk ends).
    void release();

  private:
    void scheduleWholeLoop();
    void queuePass(std::shared_ptr<const audio::AudioFile> file, audio::FrameCount startFrame,
                   bool resetPositionWhenConsumed);

    Desk desk_;
    DeskAudio& audio_;
    std::shared_ptr<const audio::AudioFile> file_;
    // Each start, seek and stop of the preview begins a new chain of passes.
    quint64 generation_ = 0;
    // No sandbox grants file access here: the path is only remembered, and let go at the
    // same moments.
    std::optional<QString> securityScopedURL_;
};

} // namespace vorlix
