#pragma once

#include "audio/graph/AudioBuffer.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorlix::audio {
class AudioFile;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;
class VorlixViewModel;

// The import deck's preview: the selected track alone, looping through the import deck's
// time-pitch unit and mixer into the effects rack. Main thread only.
class ImportDeckPreview {
  public:
    ImportDeckPreview(VorlixViewModel& model, DeskAudio& audio);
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

    VorlixViewModel& model_;
    DeskAudio& audio_;
    std::shared_ptr<const audio::AudioFile> file_;
    // Each start, seek and stop of the preview begins a new chain of passes.
    quint64 generation_ = 0;
    // No sandbox grants file access here: the path is only remembered, and let go at the
    // same moments.
    std::optional<QString> securityScopedURL_;
};

} // namespace vorlix
