#pragma once

#include <QWidget>

namespace vorlix {

class NeonButton;
class TextLabel;
class ToggleSwitch;
class TransportButton;
class VorlixDeckView;
class VorlixViewModel;

// The bar across the top of the deck: the logo and title, then at the right the lid-tap
// switch with its status line, KEYS (opens the trainer), RESET (asks first) and the large
// PLAY/PAUSE button. It keeps no state: the switch and the transport button show the
// model, and the two buttons raise the deck's presentation flags.
class DeckHeader : public QWidget {
    Q_OBJECT

  public:
    DeckHeader(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent = nullptr);

    ToggleSwitch* slapSwitch() const { return slapSwitch_; }
    TextLabel* slapStatus() const { return slapStatus_; }
    NeonButton* keysButton() const { return keysButton_; }
    NeonButton* resetButton() const { return resetButton_; }
    TransportButton* transportButton() const { return transportButton_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showTransport();
    void showSlap();

    VorlixViewModel& model_;
    QWidget* logoPlace_ = nullptr;
    ToggleSwitch* slapSwitch_ = nullptr;
    TextLabel* slapStatus_ = nullptr;
    NeonButton* keysButton_ = nullptr;
    NeonButton* resetButton_ = nullptr;
    TransportButton* transportButton_ = nullptr;
};

} // namespace vorlix
