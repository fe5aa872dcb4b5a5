#pragma once

#include <QWidget>

namespace vorlix {

class VorlixViewModel;

// The content of the deck's "16-STEP SEQUENCER" section, the 8 × 16 step grid with its start and clear
// buttons; the deck frames it in a GlassPanel. It holds its title; its controls join it here.
class SequencerPanel : public QWidget {
    Q_OBJECT

  public:
    explicit SequencerPanel(VorlixViewModel& model, QWidget* parent = nullptr);

  private:
    VorlixViewModel& model_;
};

} // namespace vorlix
