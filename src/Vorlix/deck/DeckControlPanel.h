#pragma once

#include <QWidget>

namespace vorlix {

class MixerPeakBar;
class TextLabel;
class TintedSlider;
class VorlixViewModel;

// The "DECK CONTROL" section: the tempo (a large whole-number readout and a slider over
// 60…190 in whole steps that goes through setBpm()) beside the master level (a percent
// readout, a continuous slider and the MAIN meter). Each block glows when a keyboard
// nudge tunes it. Readouts truncate: 0.29 reads 28 %.
class DeckControlPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int blockWidth = 200;

    explicit DeckControlPanel(VorlixViewModel& model, QWidget* parent = nullptr);

    QWidget* tempoBlock() const { return tempoBlock_; }
    QWidget* masterBlock() const { return masterBlock_; }
    TextLabel* tempoReadout() const { return tempoReadout_; }
    TextLabel* masterReadout() const { return masterReadout_; }
    TintedSlider* tempoSlider() const { return tempoSlider_; }
    TintedSlider* masterSlider() const { return masterSlider_; }
    MixerPeakBar* mainMeter() const { return mainMeter_; }

  private:
    void showTempo();
    void showMaster();
    void showMeter();

    VorlixViewModel& model_;
    QWidget* tempoBlock_ = nullptr;
    QWidget* masterBlock_ = nullptr;
    TextLabel* tempoReadout_ = nullptr;
    TextLabel* masterReadout_ = nullptr;
    TintedSlider* tempoSlider_ = nullptr;
    TintedSlider* masterSlider_ = nullptr;
    MixerPeakBar* mainMeter_ = nullptr;
};

} // namespace vorlix
