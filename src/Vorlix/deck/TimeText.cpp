/*
 * Converts seconds into the deck's clock texts. Non-finite and out-of-range input is rejected
 * before any cast to an integer.
 */
#include "Vorlix/deck/TimeText.h"

#include "Vorlix/kit/NumberFormat.h"

#include <cmath>

namespace vorlix {

QString TimeText::formatTime(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > longestFormattedSeconds) {
        return QStringLiteral("--:--");
    }
    const long long whole = static_cast<long long>(std::trunc(seconds));
    const long long magnitude = whole < 0 ? -whole : whole;
    // The sign is printed apart from the magnitude, so -0.5 truncates to 0 and reads "0:00"
    // without a minus.
    return QString::asprintf("%s%lld:%02lld", whole < 0 ? "-" : "", magnitude / 60, magnitude % 60);
}

QString TimeText::formatSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return QStringLiteral("--.--s");
    }
    return NumberFormat::fixed(seconds, 2) + QLatin1Char('s');
}

} // namespace vorlix
