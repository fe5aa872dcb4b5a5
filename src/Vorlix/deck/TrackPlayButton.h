#pragma once

#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/Spring.h"

#include <QVariantAnimation>

#include <functional>

namespace vorlix {

// A track row's play/pause button: a 40-pixel disc, red under "pause.fill" while the track
// plays, green under a slightly larger "play.fill" otherwise. Between the two looks it
// moves at once, along an ease or along a spring; its look() names the look it heads for.
class TrackPlayButton : public LabelButton {
    Q_OBJECT

  public:
    enum class Motion { none, ease, spring };

    static constexpr int diameter = 40;
    static constexpr int symbolPixelSize = 18;
    // Play stands a little larger than pause.
    static constexpr double playSymbolScale = 1.1;
    static constexpr int easeMilliseconds = 200;
    static constexpr Spring spring{0.3, 0.7};

    explicit TrackPlayButton(std::function<void()> action, QWidget* parent = nullptr);

    void showPlaying(bool playing, Motion motion);
    // 0 is the play look, 1 the pause look; a spring passes either end before it rests.
    double blend() const;
    double symbolScale() const;
    // The disc's fill and the symbol's colour as drawn now.
    QColor discColour() const;
    QColor symbolColour() const;
    bool isMoving() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SpringAnimation spring_;
    QVariantAnimation ease_;
    double resting_ = 0.0;
};

} // namespace vorlix
