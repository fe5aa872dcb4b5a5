#pragma once

#include "Vorlix/kit/EffectKnob.h"

namespace vorlix {

// The knob of a parameter on 0…1: its ring is the value itself and its readout the whole
// percent, truncated toward zero (0.999 reads "99%").
class FXControl : public EffectKnob {
    Q_OBJECT

  public:
    static constexpr int readoutPixelSize = 11;

    FXControl(const QString& title, const QColor& color, const QString& icon, QWidget* parent = nullptr);

    // Shows `value` exactly; never writes it back.
    void setValue(double value);

    // The readout for `value`; a text also when it is not finite.
    static QString percentReadout(double value);
};

} // namespace vorlix
