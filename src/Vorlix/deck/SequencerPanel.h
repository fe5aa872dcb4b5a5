#pragma once

#include <QWidget>

namespace vorlix {

class LabelButton;
class StepSequencerGrid;
class VorlixViewModel;

// The content of the deck's "16-STEP SEQUENCER" section: the title with PLAY/STOP (the
// step clock; green "PLAY" while stopped, red "STOP" while it runs) and CLEAR at the
// right, over the step grid. Everything it shows is the model's.
class SequencerPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int spacing = 12;

    explicit SequencerPanel(VorlixViewModel& model, QWidget* parent = nullptr);

    LabelButton* playButton() const { return playButton_; }
    LabelButton* clearButton() const { return clearButton_; }
    StepSequencerGrid* grid() const { return grid_; }

  private:
    void showClock();

    VorlixViewModel& model_;
    LabelButton* playButton_ = nullptr;
    LabelButton* clearButton_ = nullptr;
    StepSequencerGrid* grid_ = nullptr;
};

} // namespace vorlix
