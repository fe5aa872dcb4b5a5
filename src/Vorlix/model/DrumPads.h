#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vorlix {

class DeskAudio;
class VorlixFlashPresenter;

// The eight drum pads: a hit queues the pad's sound on its player and may confirm itself
// with a flash. Main thread only.
class DrumPads {
  public:
    static constexpr int count = 8;

    // `prepareAudioEngine` makes the engine ready before the first hit.
    DrumPads(std::function<void()> prepareAudioEngine, DeskAudio& audio, VorlixFlashPresenter& flashes);

    static const QStringList& labels();

    void trigger(int index, bool showPerformOverlay, const QString& keyCaption);

  private:
    std::function<void()> prepareAudioEngine_;
    DeskAudio& audio_;
    VorlixFlashPresenter& flashes_;
};

} // namespace vorlix
