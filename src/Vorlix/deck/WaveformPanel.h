#pragma once

#include <QWidget>

namespace vorlix {

class FuturisticWaveformView;
class LabelButton;
class MarkdownText;
class TextLabel;
class ToggleSwitch;
class VorlixDeckView;
class VorlixViewModel;
class WaveformActiveMixStrip;
class WaveformKeyboardFXOverlay;

// The content of the deck's "WAVEFORM VISUALIZER" section: a header with the "Erase Mode"
// switch and "CLEAR CUES", a hint, the animated display with the mix strip and the tuning
// banner laid over it, and the import deck's time with the cue count. The deck frames it in a
// GlassPanel.
class WaveformPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int displayHeight = 200;
    static constexpr int stripInset = 10;
    static inline const QString hint = QStringLiteral(
        "Imports & YouTube tracks use the same FX rack + master tone as the pads. Tags below show what is "
        "shaping the bus. Keyboard tuning (↑/↓, `[` `]`, `-`, `=`, Alt/Shift arrows) shows a live wave "
        "overlay here while levels change.");

    WaveformPanel(VorlixViewModel& model, VorlixDeckView& deck, QWidget* parent = nullptr);

    FuturisticWaveformView* display() const { return display_; }
    WaveformActiveMixStrip* mixStrip() const { return strip_; }
    WaveformKeyboardFXOverlay* banner() const { return banner_; }
    ToggleSwitch* eraseModeSwitch() const { return eraseSwitch_; }
    LabelButton* clearCuesButton() const { return clearCues_; }
    TextLabel* positionText() const { return position_; }
    TextLabel* durationText() const { return duration_; }
    // The pin and the count; hidden while there are no cues.
    QWidget* cueGroup() const { return cueGroup_; }
    TextLabel* cueCountText() const { return cueCount_; }

  private:
    class Stack;
    void showReadout();

    VorlixViewModel& model_;
    VorlixDeckView& deck_;
    ToggleSwitch* eraseSwitch_;
    LabelButton* clearCues_;
    FuturisticWaveformView* display_;
    WaveformActiveMixStrip* strip_;
    WaveformKeyboardFXOverlay* banner_;
    TextLabel* position_;
    TextLabel* duration_;
    QWidget* cueGroup_;
    TextLabel* cueCount_;
};

} // namespace vorlix
