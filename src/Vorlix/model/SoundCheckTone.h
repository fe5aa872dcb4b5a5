#pragma once

#include <memory>

namespace vorlix::audio {
class AudioBuffer;
} // namespace vorlix::audio

namespace vorlix {

class DeskAudio;
class VorlixViewModel;

// The sound-check tone: a short fading 440 Hz beep on the master bus, past the rack, made
// the first time it is asked for. Main thread only.
class SoundCheckTone {
  public:
    SoundCheckTone(VorlixViewModel& model, DeskAudio& audio);

    void play();

  private:
    VorlixViewModel& model_;
    DeskAudio& audio_;
    std::shared_ptr<const audio::AudioBuffer> beep_;
};

} // namespace vorlix
