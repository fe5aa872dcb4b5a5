#pragma once

#include <QWidget>

namespace vorlix {

class VorlixViewModel;

// The content of the deck's "FX RACK" section: the knobs of the rack and the master tone and its reset; the
// deck frames it in a GlassPanel. It holds its title; its controls join it here.
class EffectsRackPanel : public QWidget {
    Q_OBJECT

  public:
    explicit EffectsRackPanel(VorlixViewModel& model, QWidget* parent = nullptr);

  private:
    VorlixViewModel& model_;
};

} // namespace vorlix
