/*
 * Builds the ranged knob on EffectKnob with a bold monospaced readout font, and forwards each
 * value and its formatted text to showValue.
 */
#include "Vorlix/kit/FXControlWithDisplay.h"

#include "Vorlix/kit/Fonts.h"

namespace vorlix {

FXControlWithDisplay::FXControlWithDisplay(const QString& title, double lower, double upper,
                                           const QColor& color, const QString& icon, QWidget* parent)
    : EffectKnob(title, lower, upper, color, icon,
                 Fonts::system(readoutPixelSize, QFont::Bold, FontDesign::monospaced), parent) {
    // Starts at the range's lower end with an empty readout.
    setValue(lower, QString());
}

void FXControlWithDisplay::setValue(double value, const QString& displayValue) {
    showValue(value, displayValue);
}

} // namespace vorlix
