#pragma once

#include "Vorlix/kit/EffectKnob.h"

namespace vorlix {

// The knob of a parameter on any closed range: its ring shows the value's place in the
// range (over −12…12 a value of 0 is a half ring, −12 none, 12 a closed one) and its
// readout is the text its owner formats, shown as given.
class FXControlWithDisplay : public EffectKnob {
    Q_OBJECT

  public:
    static constexpr int readoutPixelSize = 10;

    FXControlWithDisplay(const QString& title, double lower, double upper, const QColor& color,
                         const QString& icon, QWidget* parent = nullptr);

    // Shows `value` exactly with the readout `displayValue`; never writes the value back.
    void setValue(double value, const QString& displayValue);
};

} // namespace vorlix
