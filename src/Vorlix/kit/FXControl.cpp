/*
 * Specialises the knob to a fixed 0…1 range whose readout is a whole percentage in a bold
 * monospaced font.
 */
#include "Vorlix/kit/FXControl.h"

#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/NumberFormat.h"

namespace vorlix {

FXControl::FXControl(const QString& title, const QColor& color, const QString& icon, QWidget* parent)
    : EffectKnob(title, 0.0, 1.0, color, icon,
                 Fonts::system(readoutPixelSize, QFont::Bold, FontDesign::monospaced), parent) {
    // A fresh knob shows the readout for 0 before any value arrives.
    setValue(0.0);
}

void FXControl::setValue(double value) {
    showValue(value, percentReadout(value));
}

QString FXControl::percentReadout(double value) {
    return NumberFormat::wholePercent(value);
}

} // namespace vorlix
