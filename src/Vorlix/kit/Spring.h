#pragma once

#include <QVariantAnimation>

namespace vorlix {

// The one spring of the desk: a damped spring released from 0 toward 1. `response` is the
// period of the undamped oscillation in seconds; `dampingFraction` 1 settles without
// overshoot, less overshoots. Wherever a screen says "spring", this moves it.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;

    // Position at `seconds` after release: 0 at 0, settling at 1.
    double value(double seconds) const;
    // A time after which the position stays within 0.001 of 1 (for a spring that swings,
    // where its envelope gets there).
    double settlingSeconds() const;
};

// A QVariantAnimation that moves its value along a Spring; the duration is the spring's
// settling time. Use it like any other animation (start values, `valueChanged`); a new
// target while it runs starts again from where it stands.
class SpringAnimation : public QVariantAnimation {
    Q_OBJECT

  public:
    explicit SpringAnimation(Spring spring, QObject* parent = nullptr);

    // Moves from the current value to `target` along the spring.
    void animateTo(double target);
    // Stops wherever it is and rests at `value`, without moving there.
    void jumpTo(double value);
    double current() const;

  protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

  private:
    Spring spring_;
    double resting_ = 0.0;
};

} // namespace vorlix
