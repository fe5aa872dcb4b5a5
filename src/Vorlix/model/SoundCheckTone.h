#pragma once

#include "Vorlix/model/Published.h"

#include <functional>
#include <memory>

namespace vorlix::audio {
class AudioBuffer;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;

// The sound-check tone: a short fading 440 Hz beep on the master bus, past the rack, made
// the first time it is asked for. Main thread only.
class SoundCheckTone {
  public:
    struct Desk {
        std::function<void()> prepareAudioEngine;
        // The tone follows the master level.
        const Published<double>& masterVolume;
    };

    SoundCheckTone(Desk desk, DeskAudio& audio);

    void play();

  private:
    Desk desk_;
    DeskAudio& audio_;
    std::shared_ptr<const audio::AudioBuffer> beep_;
};

} // namespace vorlix
