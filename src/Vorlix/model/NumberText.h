#pragma once

#include <QString>

namespace vorlix {

// Numbers written as printf writes them in the C locale, whatever the user's locale (which
// Qt sets at start-up): a point for decimals, no grouping, ties rounded to even as printf
// rounds them, and a text also for what is not finite.
struct NumberText {
    // As "%.<decimals>f": 82.5 with no decimals reads "82", 1.125 with two "1.12"; "-0" kept
    // for small negatives; "nan", "inf" and "-inf" for what is not finite.
    static QString fixed(double value, int decimals);
};

} // namespace vorlix
