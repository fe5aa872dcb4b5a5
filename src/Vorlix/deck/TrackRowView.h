#pragma once

#include "Vorlix/deck/TrackPlayButton.h"
#include "Vorlix/library/VorlImportedTrack.h"

#include <QVariantAnimation>
#include <QWidget>

namespace vorlix {

class GlowEffect;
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
// Going from idle to playing or paused and back, the row eases into its new look over
// 0.2 s (colours, the seek bar's opacity, the volume group scaling and fading in or fading
// out); the play button's own click springs it between play and pause. Nothing runs once
// the row has come to rest, apart from the waveform mark's pulse while the track plays.
class TrackRowView : public QWidget {
    Q_OBJECT

  public:
    enum class State { idle, playing, paused };

    static constexpr qreal cornerRadius = 10.0;
    static constexpr int playButtonDiameter = TrackPlayButton::diameter;
    static constexpr double defaultVolume = 0.8;
    static constexpr int lookMilliseconds = 200;

    TrackRowView(const VorlImportedTrack& track, VorlixViewModel& model, QWidget* parent = nullptr);

    const VorlImportedTrack& track() const { return track_; }
    // A new value of the same track (its name or waveform changed).
    void setTrack(const VorlImportedTrack& track);
    State state() const { return state_; }
    // 0 in the idle look, 1 in the playing or paused look, between while easing.
    double activeness() const { return activeness_; }
    QColor fillColour() const;
    QColor borderColour() const;
    // The volume group's presentation while it comes and goes.
    const GlowEffect* volumeGroupPresentation() const { return volumePresentation_; }
    // Whether any motion of the row runs (the waveform mark's pulse aside).
    bool isMoving() const;

    // Seconds as "m:ss" (whole seconds, truncated; minutes not capped); "-:--" for what is
    // not a finite number of seconds a whole number can hold.
    static QString formatTime(double seconds);

    TrackPlayButton* playButton() const { return playButton_; }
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

  signals:
    // The remove button was pressed; the track leaves the library right after.
    void removing();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showState(TrackPlayButton::Motion motion);
    void showLook();
    void showWaveformMark();
    void showRemoveButton();

    VorlImportedTrack track_;
    VorlixViewModel& model_;
    State state_ = State::idle;
    bool stateShown_ = false;
    bool timesShown_ = false;
    double shownPosition_ = 0.0;
    double shownDuration_ = 0.0;
    // Set while this row's own button asks the model to play or pause.
    bool playClicked_ = false;
    bool changingState_ = false;
    State stateBeforeChange_ = State::idle;
    double activeness_ = 0.0;
    QVariantAnimation look_;
    double pulseOpacity_ = 1.0;
    TrackPlayButton* playButton_;
    TextLabel* nameLabel_;
    TextLabel* positionLabel_;
    TextLabel* durationLabel_;
    QWidget* volumeGroup_;
    GlowEffect* volumePresentation_;
    // The volume group scales as it comes in and only fades as it goes.
    bool volumeEntering_ = false;
    TintedSlider* volumeSlider_;
    SymbolView* waveformMark_;
    QVariantAnimation* pulse_;
    LabelButton* removeButton_;
    TrackSeekBar* seekBar_;
};

} // namespace vorlix
