#pragma once

#include <QWidget>

namespace vorlix {

class LabelButton;
class MixerChannelBlock;
class TextLabel;
class TintedSlider;
class VorlixViewModel;

// The "MIXER / SOUND CHECK" section: BOLD PA (the bold mix preset) and TEST TONE (a beep
// straight into the main mix) in the header; below, the pads bus (meter, gain, pan), the
// import bus (meter and pan; it glows when the import level is nudged from the keyboard)
// and the post-effects bus level. Readouts truncate and show values beyond the sliders'
// range as they are.
class MixerPanel : public QWidget {
    Q_OBJECT

  public:
    static inline const QString caption =
        QStringLiteral("Pads + import sum through the FX rack — use meters before you push loud.");
    static inline const QString busHint =
        QStringLiteral("Lift hits harder into the master — watch the pink meter above.");

    explicit MixerPanel(VorlixViewModel& model, QWidget* parent = nullptr);

    MixerChannelBlock* padsBus() const { return padsBus_; }
    MixerChannelBlock* importBus() const { return importBus_; }
    TextLabel* busReadout() const { return busReadout_; }
    TintedSlider* busSlider() const { return busSlider_; }
    LabelButton* boldButton() const { return boldButton_; }
    LabelButton* toneButton() const { return toneButton_; }

  private:
    void showMix();
    void showMeters();

    VorlixViewModel& model_;
    MixerChannelBlock* padsBus_ = nullptr;
    MixerChannelBlock* importBus_ = nullptr;
    TextLabel* busReadout_ = nullptr;
    TintedSlider* busSlider_ = nullptr;
    LabelButton* boldButton_ = nullptr;
    LabelButton* toneButton_ = nullptr;
};

} // namespace vorlix
