#pragma once

#include "Vorlix/model/Published.h"

#include <QString>
#include <QWidget>

#include <array>

namespace vorlix {

class EffectKnob;
class LabelButton;
class VorlixViewModel;

// The content of the deck's "FX RACK" section: RESET FX in the header and, below, a grid
// of thirteen knobs (rows of four), each bound to one effect value of the model: reverb,
// delay, filter, distortion, the import deck's pitch and speed, delay time and feedback,
// the master tone's lift and three bands, and the metronome's level. A knob's move writes
// its value at once (the model applies the sound 48 ms after the last write); the knobs
// show the model's values as they are. The grid, not the header, glows when the rack's
// make-up gain is nudged from the keyboard.
class EffectsRackPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int knobCount = 13;
    static constexpr int columns = 4;
    static constexpr int spacing = 12;
    static constexpr int rowSpacing = 14;

    explicit EffectsRackPanel(VorlixViewModel& model, QWidget* parent = nullptr);

    // The knobs in their order (REVERB first, METRO last).
    EffectKnob* knob(int index) const { return knobs_.at(static_cast<std::size_t>(index)); }
    LabelButton* resetButton() const { return resetButton_; }
    QWidget* controlGrid() const { return grid_; }

    // The readouts the panel formats, from a value as it stands (a text for any value).
    // Semitones: the whole part of value × 24, truncated toward zero ("23st", "-12st").
    static QString pitchReadout(double pitchShift);
    static QString speedReadout(double rate);
    static QString delayTimeReadout(double seconds);
    static QString liftReadout(double decibels);
    // BASS, MID / CUT and TREBLE: rounded as printf does, the sign of "-0 dB" kept.
    static QString bandReadout(double decibels);

  private:
    void showValues();

    VorlixViewModel& model_;
    std::array<EffectKnob*, knobCount> knobs_{};
    LabelButton* resetButton_ = nullptr;
    QWidget* grid_ = nullptr;
};

} // namespace vorlix
