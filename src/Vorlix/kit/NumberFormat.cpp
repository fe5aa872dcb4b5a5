#include "Vorlix/kit/NumberFormat.h"

#include "Vorlix/model/NumberText.h"

#include <cmath>

namespace vorlix {

QString NumberFormat::wholeNumber(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("--");
    }
    // Adding zero turns the -0 of a truncated small negative into 0.
    return fixed(std::trunc(value) + 0.0, 0);
}

QString NumberFormat::wholePercent(double fraction) {
    return wholeNumber(fraction * 100.0) + QLatin1Char('%');
}

QString NumberFormat::fixed(double value, int decimals) {
    return NumberText::fixed(value, decimals);
}

} // namespace vorlix
