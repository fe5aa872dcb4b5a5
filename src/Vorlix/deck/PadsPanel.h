#pragma once

#include <QWidget>

namespace vorlix {

class DrumPadGrid;
class ToggleSwitch;
class VorlixViewModel;

// The content of the deck's "PERFORMANCE PADS" section: the title with the "KEYBOARD 1-8"
// switch (every keyboard shortcut on or off) at the right, over the eight pads. A click on
// a pad plays it with the flash, whatever the switch says.
class PadsPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int spacing = 12;

    explicit PadsPanel(VorlixViewModel& model, QWidget* parent = nullptr);

    ToggleSwitch* keyboardSwitch() const { return keyboardSwitch_; }
    DrumPadGrid* pads() const { return pads_; }

  private:
    void showKeyboardSwitch();

    VorlixViewModel& model_;
    ToggleSwitch* keyboardSwitch_ = nullptr;
    DrumPadGrid* pads_ = nullptr;
};

} // namespace vorlix
