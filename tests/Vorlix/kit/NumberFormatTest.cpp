/*
 * Checks NumberFormat's whole-number, percent and fixed-decimal text against tables of values
 * while a German locale is in force, so any output that picked up a decimal comma or grouping dots
 * would fail. Each table row is run through the formatters and compared as Latin-1 text, with the
 * input value streamed into the failure message.
 */
#include "Vorlix/kit/NumberFormat.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlix {
namespace {

// A German desktop: decimal comma and grouping dots wherever a formatter asks the locale.
class GermanLocale : public ::testing::Test {
  private:
    // Held for the whole of each test, so every case below runs under that locale.
    test::ScopedGermanLocale german_;
};

constexpr double formatNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double formatInfinity = std::numeric_limits<double>::infinity();

// Both helpers truncate rather than round: 0.999 gives "0" and "99%", and 0.29 times 100 is just
// under 29 in doubles, so it gives "28%". A small negative such as -0.004 loses its sign in "0%",
// and NaN and infinity become dashes.
TEST_F(GermanLocale, WholeNumbersAndPercentsTruncateTowardZero) {
    const struct {
        double value;
        const char* whole;
        const char* percent;
    } cases[] = {
        {110.0, "110", "11000%"},
        {0.29, "0", "28%"},
        {0.9, "0", "90%"},
        {1.0, "1", "100%"},
        {0.0, "0", "0%"},
        {-0.004, "0", "0%"},
        {2.5, "2", "250%"},
        {0.999, "0", "99%"},
        {-0.51, "0", "-51%"},
        {-12.7, "-12", "-1270%"},
        {1234567.8, "1234567", "123456780%"},
        {formatNaN, "--", "--%"},
        {formatInfinity, "--", "--%"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(NumberFormat::wholeNumber(testCase.value), QString::fromLatin1(testCase.whole))
            << testCase.value;
        EXPECT_EQ(NumberFormat::wholePercent(testCase.value), QString::fromLatin1(testCase.percent))
            << testCase.value;
    }
}

// Unlike the whole-number helpers, fixed rounds as printf does on the exact binary value, so the
// ties 0.125 and 2.5 go to the even digit ("0.12", "2"). -0.4 keeps its sign as "-0", and NaN and
// infinity give printf's words rather than dashes.
TEST_F(GermanLocale, FixedDecimalsFollowPrintfInTheCLocale) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.0, 2, "1.00"},
        {0.3, 2, "0.30"},
        {0.0, 1, "0.0"},
        {-0.4, 0, "-0"},
        {11.6, 0, "12"},
        {1234.5678, 1, "1234.6"},
        {0.125, 2, "0.12"},
        {2.5, 0, "2"},
        {formatNaN, 2, "nan"},
        {formatInfinity, 1, "inf"},
        {-formatInfinity, 0, "-inf"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(NumberFormat::fixed(testCase.value, testCase.decimals), QString::fromLatin1(testCase.text))
            << testCase.value;
    }
}

} // namespace
} // namespace vorlix
