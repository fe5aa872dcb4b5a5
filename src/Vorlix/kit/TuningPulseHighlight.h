#pragma once

#include "Vorlix/kit/Spring.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace vorlix {

class DeskTimer;
class TuningPulseEffect;

// The keyboard-tuning highlight of one control. When the model's tuning pulse names
// `match`, the control swells to 1.045, glows in the accent colour (cyan for a nudge up,
// orange for one down) and shows an arrow badge at its top-right corner; 0.32 s after
// each matching pulse (on the model's clock) a reset turns the glow off, whatever came
// between. The swell, glow and badge follow on the desk's spring (0.3 s, 0.72).
// Only pulses after the control was made count. Made through vorlixTuningPulse().
// A widget draws only inside the widget it lies in, so a control that fills its panel's
// width would lose the right of its swell and its badge there: while it glows, such a
// control is lifted into the widget that scrolls with the deck's column (or its window),
// over the same place, and an empty stand-in keeps that place in its layout.
class TuningPulseHighlightModifier : public QObject {
    Q_OBJECT

  public:
    using Target = VorlixViewModel::TuningPulseTarget;

    static constexpr double glowSeconds = 0.32;
    static constexpr double glowScale = 1.045;
    static constexpr qreal shadowRadius = 12.0;
    static constexpr double shadowOpacity = 0.5;
    static constexpr int badgePixelSize = 15;
    static constexpr int badgePadding = 6;
    static constexpr qreal badgeShadowRadius = 5.0;
    static constexpr double badgeShadowOpacity = 0.85;
    static constexpr Spring spring{0.3, 0.72};

    TuningPulseHighlightModifier(Target match, VorlixViewModel& model, QWidget& content);
    ~TuningPulseHighlightModifier() override;

    Target match() const { return match_; }
    bool isGlowing() const { return glowing_; }
    // 0 at rest, 1 when fully lit; follows the glow on the spring, so it may overshoot.
    double emphasis() const;
    // Read from the model at every draw: the latest pulse's direction colours every glow.
    bool pointsUp() const;
    QColor accentColour() const;
    // Whether the control is drawn from the lifted place now.
    bool isLifted() const { return !placeHolder_.isNull(); }

  signals:
    void glowingChanged(bool glowing);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void handleKeyboardChange();
    void setGlowing(bool glowing);
    void liftIfCramped();
    void putBack();
    void followPlaceHolder();

    Target match_;
    QPointer<VorlixViewModel> model_;
    QWidget& content_;
    TuningPulseEffect* effect_;
    // While lifted: the stand-in in the layout, and the widgets whose moves move it.
    QPointer<QWidget> placeHolder_;
    QList<QPointer<QWidget>> followed_;
    SpringAnimation emphasis_;
    unsigned seenGeneration_;
    bool glowing_ = false;
    bool wasPointingUp_;
    std::vector<std::unique_ptr<DeskTimer>> resets_;
};

// Joins `view` to the keyboard-tuning highlight for `target` and returns it, so the call
// can stand where the view is placed: layout->addWidget(vorlixTuningPulse(block, …)).
QWidget* vorlixTuningPulse(QWidget* view, VorlixViewModel::TuningPulseTarget target, VorlixViewModel& model);

} // namespace vorlix
