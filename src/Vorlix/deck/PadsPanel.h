#pragma once

#include <QWidget>

namespace vorlix {

class VorlixViewModel;

// The content of the deck's "PERFORMANCE PADS" section, the eight drum pads and the keyboard switch; the deck
// frames it in a GlassPanel. It holds its title; its controls join it here.
class PadsPanel : public QWidget {
    Q_OBJECT

  public:
    explicit PadsPanel(VorlixViewModel& model, QWidget* parent = nullptr);

  private:
    VorlixViewModel& model_;
};

} // namespace vorlix
