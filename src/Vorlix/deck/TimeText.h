#pragma once

#include <QString>

namespace vorlix {

// Times on the deck, locale-independent. Each gives a text for every value, NaN and the
// infinities included, so a broken duration can never stop a repaint.
struct TimeText {
    // Minutes and two-digit seconds of the whole seconds, truncated toward zero, with no hours field
    // ("0:59" for 59.9, "62:05" for 3725). A negative value keeps its sign in front ("-1:01"); a value
    // that is not finite or beyond a year of playing reads "--:--".
    static QString formatTime(double seconds);
    // Seconds with two decimals and the letter s ("0.00s", "12.35s"); "--.--s" when not finite.
    static QString formatSeconds(double seconds);

    static constexpr double longestFormattedSeconds = 366.0 * 24.0 * 3600.0;
};

} // namespace vorlix
