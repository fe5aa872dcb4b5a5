#pragma once

#include "Vorlix/library/VorlImportedTrack.h"

#include <QWidget>

class QVariantAnimation;

namespace vorlix {

class LabelButton;
class SymbolView;
class TextLabel;
class TintedSlider;
class TrackSeekBar;
class VorlixViewModel;

// One track of the library in the import panel: play/pause, the name with position and
// duration, a volume slider while the track is playing or paused, a waveform mark once the
// track is analysed (pulsing while it plays), a remove button and a seek bar. It shows only
// what the model holds for its track and drives only that track.
class TrackRowView : public QWidget {
    Q_OBJECT

  public:
    enum class State { idle, playing, paused };

    static constexpr qreal cornerRadius = 10.0;
    static constexpr int playButtonDiameter = 40;
    static constexpr double defaultVolume = 0.8;

    TrackRowView(const VorlImportedTrack& track, VorlixViewModel& model, QWidget* parent = nullptr);

    const VorlImportedTrack& track() const { return track_; }
    // A new value of the same track (its name or waveform changed).
    void setTrack(const VorlImportedTrack& track);
    State state() const { return state_; }

    // Seconds as "m:ss" (whole seconds, truncated; minutes not capped); "-:--" for what is
    // not a finite number of seconds a whole number can hold.
    static QString formatTime(double seconds);

    LabelButton* playButton() const { return playButton_; }
    TextLabel* nameLabel() const { return nameLabel_; }
    TextLabel* positionLabel() const { return positionLabel_; }
    TextLabel* durationLabel() const { return durationLabel_; }
    QWidget* volumeGroup() const { return volumeGroup_; }
    TintedSlider* volumeSlider() const { return volumeSlider_; }
    SymbolView* waveformMark() const { return waveformMark_; }
    LabelButton* removeButton() const { return removeButton_; }
    TrackSeekBar* seekBar() const { return seekBar_; }

    // Reads the model's playback tables for this track and shows them.
    void showPlayback();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showState();
    void showRemoveButton();

    VorlImportedTrack track_;
    VorlixViewModel& model_;
    State state_ = State::idle;
    bool stateShown_ = false;
    LabelButton* playButton_;
    TextLabel* nameLabel_;
    TextLabel* positionLabel_;
    TextLabel* durationLabel_;
    QWidget* volumeGroup_;
    TintedSlider* volumeSlider_;
    SymbolView* waveformMark_;
    QVariantAnimation* pulse_;
    LabelButton* removeButton_;
    TrackSeekBar* seekBar_;
};

} // namespace vorlix
