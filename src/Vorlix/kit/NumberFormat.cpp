#include "Vorlix/kit/NumberFormat.h"

#include <array>
#include <charconv>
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
    // to_chars never looks at the C locale, which Qt sets from the environment at start-up.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return QStringLiteral("--");
    }
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

} // namespace vorlix
