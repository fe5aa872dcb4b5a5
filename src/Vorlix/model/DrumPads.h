#pragma once

#include <QString>

namespace vorlix {

class DeskAudio;
class VorlixFlashPresenter;
class VorlixViewModel;

// The eight drum pads: a hit queues the pad's sound on its player and may confirm itself
// with a flash. Main thread only.
class DrumPads {
  public:
    DrumPads(VorlixViewModel& model, DeskAudio& audio, VorlixFlashPresenter& flashes);

    void trigger(int index, bool showPerformOverlay, const QString& keyCaption);

  private:
    VorlixViewModel& model_;
    DeskAudio& audio_;
    VorlixFlashPresenter& flashes_;
};

} // namespace vorlix
