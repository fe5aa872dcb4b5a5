#pragma once

#include <QWidget>

namespace vorlix {

class VorlixViewModel;
class VorlixDeckView;

// The content of the deck's "WAVEFORM VISUALIZER" section: the animated lanes with playhead and cues, the
// tuning banner and the mix tags; the deck frames it in a GlassPanel. It holds its title; its controls join
// it here.
class WaveformPanel : public QWidget {
    Q_OBJECT

  public:
    WaveformPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent = nullptr);

  private:
    VorlixViewModel& model_;
    VorlixDeckView& deck_;
};

} // namespace vorlix
