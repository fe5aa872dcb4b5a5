/*
 * Tests the colour helpers: parsing hex text into QColor, applying and clamping opacity, and
 * mixing two colours. Hex cases are checked through isColour, which compares all four 8-bit
 * channels and on a mismatch prints the colour actually produced.
 */
#include "Vorlix/kit/Color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorlix {
namespace {

struct Rgba {
    int red, green, blue, alpha;
};

::testing::AssertionResult isColour(const QColor& colour, Rgba expected) {
    const Rgba actual{colour.red(), colour.green(), colour.blue(), colour.alpha()};
    if (actual.red == expected.red && actual.green == expected.green && actual.blue == expected.blue &&
        actual.alpha == expected.alpha) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got rgba(" << actual.red << ", " << actual.green << ", "
                                         << actual.blue << ", " << actual.alpha << ")";
}

TEST(Color, HexTextOfThreeSixAndEightDigits) {
    // The colour every unreadable case is expected to give.
    constexpr Rgba invisible{1, 1, 0, 1};
    const struct {
        const char16_t* text;
        Rgba colour;
    } cases[] = {
        {u"#0a0a0f", {10, 10, 15, 255}},
        {u"0a0a0f", {10, 10, 15, 255}},
        {u"fff", {255, 255, 255, 255}},
        {u"#FFF", {255, 255, 255, 255}},
        {u" FFF ", {255, 255, 255, 255}},
        {u"\n#fff\t", {255, 255, 255, 255}},
        {u"f80", {255, 136, 0, 255}},
        {u"80ff0000", {255, 0, 0, 128}},
        {u"00ffffff", {255, 255, 255, 0}},
        {u"#1a2b3", invisible},
        {u"", invisible},
        {u"#", invisible},
        {u"#1a1a2e#", {26, 26, 46, 255}},
        {u"ff00zz", {0, 255, 0, 255}},
        {u"0xAB", invisible},
        {u"0xABCD", {0, 171, 205, 255}},
        {u"0x1", {0, 0, 17, 255}},
        {u"GGGGGG", {0, 0, 0, 255}},
        {u"GGGGGGGG", {0, 0, 0, 0}},
        {u"ff 00 00", {0, 0, 255, 0}},
        // Letters of any script stay and count toward the length; here they stop the reading.
        {u"ffé", {0, 255, 255, 255}},
        {u"((e879f9))", {232, 121, 249, 255}},
        {u"e879f9e879f9", invisible},
    };
    // In the table, three digits double each digit (f80 gives 255, 136, 0) and eight digits put
    // alpha first (80ff0000 gives red 255 at alpha 128); surrounding whitespace and a leading #
    // are ignored.
    for (const auto& testCase : cases) {
        const QString text = QString::fromUtf16(testCase.text);
        EXPECT_TRUE(isColour(Color::hex(text), testCase.colour)) << "text \"" << text.toStdString() << "\"";
    }
}

TEST(Color, HexColoursAreExactFractionsOf255) {
    const QColor colour = Color::hex(u"0a0a0f");
    // The channels are compared with the float-rounded fraction, the precision redF returns.
    EXPECT_DOUBLE_EQ(colour.redF(), static_cast<float>(10.0 / 255.0));
    EXPECT_DOUBLE_EQ(colour.blueF(), static_cast<float>(15.0 / 255.0));
}

TEST(Color, OpacityMultipliesAndIsClamped) {
    // 0.5 of 255 is 127.5, which lands on 128; opacities multiply, so 0.5 of a 0.5 white gives 64.
    EXPECT_EQ(Color::named(NamedColor::cyan, 0.5).alpha(), 128);
    EXPECT_EQ(Color::withOpacity(Color::named(NamedColor::white, 0.5), 0.5).alpha(), 64);
    // Opacity outside 0 to 1 clamps to fully opaque or fully transparent.
    EXPECT_EQ(Color::withOpacity(Qt::white, 2.0).alpha(), 255);
    EXPECT_EQ(Color::withOpacity(Qt::white, -1.0).alpha(), 0);
    // A NaN opacity gives full transparency.
    EXPECT_EQ(Color::withOpacity(Qt::white, std::numeric_limits<double>::quiet_NaN()).alpha(), 0);
    // The named colours keep their hue whatever the opacity.
    EXPECT_EQ(Color::named(NamedColor::pink, 0.2).rgb(), Color::named(NamedColor::pink).rgb());
}

TEST(Color, MixGoesFromOneColourToTheOther) {
    const QColor pink = Color::hex(u"e879f9");
    const QColor mint = Color::hex(u"19d59e");
    EXPECT_EQ(Color::mix(pink, mint, 0.0), pink);
    EXPECT_EQ(Color::mix(pink, mint, 1.0), mint);
    const QColor half = Color::mix(pink, mint, 0.5);
    // A halfway mix is the per-channel midpoint, within one step of rounding.
    EXPECT_NEAR(half.red(), (0xe8 + 0x19) / 2.0, 1);
    EXPECT_NEAR(half.green(), (0x79 + 0xd5) / 2.0, 1);
    // A transparent end fades the other in without darkening it.
    const QColor fadingIn = Color::mix(QColor(0, 0, 0, 0), mint, 0.5);
    EXPECT_NEAR(fadingIn.alphaF(), 0.5, 0.01);
    EXPECT_EQ(fadingIn.green(), mint.green());
    // A NaN fraction returns the first colour unchanged.
    EXPECT_EQ(Color::mix(pink, mint, std::nan("")), pink);
}

} // namespace
} // namespace vorlix
