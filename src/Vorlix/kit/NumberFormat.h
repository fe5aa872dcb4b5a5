#pragma once

#include <QString>

namespace vorlix {

// Numbers on screen, the same whatever the user's locale: a point for decimals, no
// grouping, a hyphen-minus. Every result is a text, also for NaN and infinities.
struct NumberFormat {
    // The whole part, truncated toward zero ("28" for 28.99, "-12" for -12.7, "0" for -0.4);
    // "--" when the value is not finite.
    static QString wholeNumber(double value);
    // The whole part of fraction × 100 followed by "%": 0.29 reads "28%" (0.29 × 100 lies
    // just below 29 in double precision).
    static QString wholePercent(double fraction);
    // As printf's "%.<decimals>f" in the C locale: rounded, "-0" kept for small negatives,
    // "nan", "inf" and "-inf" for what is not finite.
    static QString fixed(double value, int decimals);
};

} // namespace vorlix
