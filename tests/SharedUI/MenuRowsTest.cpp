/*
 * Tests for the three menu rows: a switch row bound to a host value, a slider row that formats and
 * steps its value, and an action row that reacts to clicks. Each test builds a row, sizes it from
 * its own size hint, and then checks either its layout accessors (titleRect, subtitleRect,
 * tileRect, valueRect, rowRect) or its traffic with a HostValue. HostValue counts the writes a row
 * makes and can push a new value back into the row, so the tests can tell showing a value apart
 * from writing one. Rows are shown before any mouse click is sent to them.
 */
#include "SharedUI/ActionRow.h"
#include "SharedUI/SettingsRow.h"
#include "SharedUI/SharedStyle.h"
#include "SharedUI/SliderRow.h"
#include "SharedUI/ToggleSwitch.h"

#include "SharedUI/support/HostValue.h"
#include "SharedUI/support/Pictures.h"

#include <QFontMetricsF>
#include <QPalette>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace SharedUI {
namespace {

using test::HostValue;

TEST(SettingsRow, TheSwitchWritesTheHostsValueAndFollowsIt) {
    HostValue host(0.0);
    SettingsRow row(QStringLiteral("bell.fill"), QStringLiteral("Notifications"),
                    QStringLiteral("Show alerts"), host.boolBinding());
    // Widening the row 80 points past its hint leaves slack in the layout. The click below targets
    // the toggle widget itself, so its exact position does not matter.
    row.resize(row.sizeHint().width() + 80, row.sizeHint().height());
    row.show();
    EXPECT_FALSE(row.toggle()->isChecked());

    // A click flips the switch and goes straight through the binding, so the host holds 1.0 after
    // exactly one write.
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_EQ(host.value(), 1.0) << "written at once";
    EXPECT_EQ(host.writes(), 1);
    EXPECT_TRUE(row.toggle()->isChecked());
    EXPECT_TRUE(row.isOn());

    // A change made on the host's side must reach the switch without producing a second write.
    // This is how the row avoids echoing a value back to where it came from.
    host.change(0.0);
    EXPECT_FALSE(row.toggle()->isChecked()) << "a change of the host's value moves the switch";
    EXPECT_EQ(host.writes(), 1) << "showing the value writes nothing";

    // setIsOn writes through the same binding that the click uses, so the host follows it.
    row.setIsOn(true);
    EXPECT_EQ(host.value(), 1.0);
    EXPECT_TRUE(row.toggle()->isChecked());
}

// std::nullopt and an empty string are told apart. Only nullopt removes the second line; an empty
// string keeps an empty subtitle rectangle.
TEST(SettingsRow, WithoutASubtitleTheTitleStandsAloneInTheMiddle) {
    SettingsRow alone(QStringLiteral("bell.fill"), QStringLiteral("Notifications"), std::nullopt,
                      Binding<bool>::constant(false));
    SettingsRow twoLines(QStringLiteral("bell.fill"), QStringLiteral("Notifications"), QStringLiteral(""),
                         Binding<bool>::constant(true));
    alone.resize(300, alone.sizeHint().height());
    twoLines.resize(300, twoLines.sizeHint().height());
    EXPECT_TRUE(alone.subtitleRect().isEmpty());
    // With no subtitle, the title's vertical centre lies within half a point of the row's middle.
    EXPECT_NEAR(alone.titleRect().center().y(), alone.height() / 2.0, 0.5);
    // An empty subtitle still makes the second line, 2 points below the title, left-aligned.
    EXPECT_FALSE(twoLines.subtitleRect().isEmpty());
    EXPECT_DOUBLE_EQ(twoLines.subtitleRect().top(), twoLines.titleRect().bottom() + SettingsRow::lineSpacing);
    EXPECT_DOUBLE_EQ(twoLines.subtitleRect().left(), twoLines.titleRect().left());
    // The title starts just after the 24-point tile plus the row's spacing.
    EXPECT_EQ(alone.titleRect().left(), 24 + SettingsRow::spacing);
    EXPECT_EQ(alone.tileRect().size(), QSizeF(24, 24));
    EXPECT_TRUE(twoLines.isOn());
}

// At the size it asks for, a row holds the wider of its two lines whole beside the switch.
TEST(SettingsRow, ItsSizeHoldsASubtitleWiderThanTheTitle) {
    const QString title = QStringLiteral("Sync");
    const QString subtitle = QStringLiteral("Keep every device up to date over the network");
    SettingsRow row(QStringLiteral("bell.fill"), title, subtitle, Binding<bool>::constant(false));
    row.resize(row.sizeHint());
    row.show();
    const QFontMetricsF titleFont(systemFont(13));
    const QFontMetricsF subtitleFont(systemFont(11));
    // This guards the premise of the test: if the subtitle were not the wider line, the checks
    // below would not test what the name says.
    ASSERT_GT(subtitleFont.horizontalAdvance(subtitle), titleFont.horizontalAdvance(title));
    EXPECT_GE(row.titleRect().width(), titleFont.horizontalAdvance(title));
    EXPECT_GE(row.subtitleRect().width(), subtitleFont.horizontalAdvance(subtitle));
    // The subtitle must end at least 12 points to the left of the switch's own geometry.
    EXPECT_LE(row.subtitleRect().right() + 12, row.toggle()->geometry().left());
    EXPECT_GE(row.subtitleRect().height(), subtitleFont.height());
    // Both lines must also fit vertically inside the row's height.
    EXPECT_LE(row.subtitleRect().bottom(), row.height());
    EXPECT_GE(row.titleRect().top(), 0);
}

TEST(SliderRow, FormatsTheValueWithOneFloatingConversionItChooses) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Each case gives a format string, the value to format, and the exact text expected. Rounding
    // follows printf, so 42.6 with %.0f gives "43".
    const struct {
        QString format;
        double value;
        QString text;
    } cases[] = {
        {"%.0f", 42.6, "43"},
        {"%.0f", 0.0, "0"},
        {"%.1f", 42.6, "42.6"},
        {"%.1f dB", 42.6, "42.6 dB"},
        {"%.0f%%", 42.6, "43%"},
        {"%5.1f", 2.5, "  2.5"},
        {"%+.2e", 42.6, "+4.26e+01"},
        {"%g", 0.5, "0.5"},
        {"%lf", 1.5, "1.500000"},
        {"%Lf", 1.5, "1.500000"},
        // Conversions that would read something other than the one double: the default.
        {"%s", 42.6, "43"},
        {"%d", 42.6, "43"},
        {"%n", 42.6, "43"},
        {"%p", 42.6, "43"},
        {"%*.1f", 42.6, "43"},
        {"%.*f", 42.6, "43"},
        {"level %", 42.6, "level 43"},
        // Only the first conversion takes the value; later ones are shown as written.
        {"%.1f / %.1f", 42.6, "42.6 / %.1f"},
        {"%s%s%s%s", 42.6, "43%s%s%s"},
        {"", 42.6, ""},
        {"fixed", 42.6, "fixed"},
        // Widths and precisions stay within reason.
        {"%.500f", 1.0, "1.00000000000000000000"},
        {"%1000000.0f", 1.0, QString(31, u' ') + "1"},
        // Non-finite values still give a text.
        {"%.0f", infinity, "inf"},
        {"%.1f", -infinity, "-inf"},
        {"%.2f", std::numeric_limits<double>::quiet_NaN(), "nan"},
        {"%s", infinity, "inf"},
    };
    // The format is streamed into the failure message so that a failing case can be identified.
    for (const auto& testCase : cases) {
        EXPECT_EQ(SliderRow::formatValue(testCase.value, testCase.format), testCase.text)
            << testCase.format.toStdString();
    }
}

// Values at positions 0, 1, 2, the one before the last and the last. The ends are exact: a range
// of whole steps ends on its upper bound, however its quotient by the step rounds (0.3 / 0.1 is
// 2.9999999999999996, and 3 × 0.1 is 0.30000000000000004).
TEST(SliderRow, MovesInWholeStepsCountedFromTheLowerBound) {
    // Each case gives a range, a step, the expected positionCount, and the expected values at
    // positions 0, 1, 2, n−1 and n. For {2, 23} by 5, 21 / 5 = 4.2 gives 4 positions, so the last
    // value is 2 + 4 × 5 = 22 rather than 23. A range that is not a whole number of steps ends on
    // its last whole step.
    const struct {
        ValueRange range;
        double step;
        int positions;
        QList<double> values;
    } cases[] = {
        {{0, 100}, 1.0, 100, {0, 1, 2, 99, 100}},
        {{0, 100}, 5.0, 20, {0, 5, 10, 95, 100}},
        {{2, 23}, 5.0, 4, {2, 7, 12, 17, 22}},
        {{-1, 1}, 0.5, 4, {-1, -0.5, 0, 0.5, 1}},
        {{0, 1}, 0.1, 10, {0, 0.1, 0.2, 0.9, 1}},
        {{0, 0.3}, 0.1, 3, {0, 0.1, 0.2, 0.2, 0.3}},
        {{-0.3, 0}, 0.1, 3, {-0.3, -0.2, -0.1, -0.1, 0}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message()
                     << testCase.range.lower << "..." << testCase.range.upper << " by " << testCase.step);
        const SliderRow row(QStringLiteral("speedometer"), QStringLiteral("Sensitivity"),
                            Binding<double>::constant(0), testCase.range, testCase.step);
        EXPECT_EQ(row.positionCount(), testCase.positions);
        // For the three-position cases, the entries for position 2 and for n−1 are the same
        // position, which is why their expected values repeat (0.2 and 0.2).
        const int positions[] = {0, 1, 2, testCase.positions - 1, testCase.positions};
        // The two ends are compared exactly with EXPECT_EQ. The positions in between use
        // EXPECT_DOUBLE_EQ, because lower + i × step can be off by a few units in the last place.
        EXPECT_EQ(row.valueAtPosition(0), testCase.values.first());
        EXPECT_EQ(row.valueAtPosition(testCase.positions), testCase.values.last());
        for (int i = 1; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(row.valueAtPosition(positions[i]), testCase.values.at(i))
                << "position " << positions[i];
        }
    }
    // Without a usable step the slider moves smoothly; a range the wrong way round stays put.
    const SliderRow smooth(QStringLiteral("speedometer"), QStringLiteral("Smooth"),
                           Binding<double>::constant(0), {0, 1}, 0.0);
    // A step of 0 falls back to smoothPositions, and the middle of those positions maps to 0.5 of
    // {0, 1}.
    EXPECT_EQ(smooth.positionCount(), SliderRow::smoothPositions);
    EXPECT_DOUBLE_EQ(smooth.valueAtPosition(SliderRow::smoothPositions / 2), 0.5);
    // A range of exactly the largest count of steps is too fine to count; one step fewer counts.
    const int largest = SliderRow::largestPositionCount;
    // This checks both sides of the limit. With largest steps the row switches to smooth
    // positions; with largest − 1 it counts every step.
    for (const int steps : {largest, largest - 1}) {
        const SliderRow fine(QStringLiteral("speedometer"), QStringLiteral("Fine"),
                             Binding<double>::constant(0), {0, double(steps)}, 1.0);
        EXPECT_EQ(fine.positionCount(), steps < largest ? steps : SliderRow::smoothPositions) << steps;
    }
    const SliderRow backwards(QStringLiteral("speedometer"), QStringLiteral("Backwards"),
                              Binding<double>::constant(0), {5, 1}, 1.0);
    // A lower bound above the upper one gives no positions, and the slider is disabled rather than
    // left movable.
    EXPECT_EQ(backwards.positionCount(), 0);
    EXPECT_FALSE(backwards.slider()->isEnabled());
}

TEST(SliderRow, TheLabelShowsTheHostsValueAsItIsAndTheSliderWritesOnlyWhenMoved) {
    HostValue host(42.6);
    SliderRow row(QStringLiteral("speedometer"), QStringLiteral("Sensitivity"), host.doubleBinding(),
                  {0, 100});
    row.resize(280, row.sizeHint().height());
    row.show();
    // 42.6 is shown with the default format as "43", and the slider sits at the rounded position
    // 43. The host still holds 42.6 with no write, so display never quantises the stored value.
    EXPECT_EQ(row.valueText(), QStringLiteral("43"));
    EXPECT_EQ(row.slider()->value(), 43);
    EXPECT_EQ(host.writes(), 0) << "showing a value never re-quantises it";
    EXPECT_EQ(host.value(), 42.6);

    host.change(150);
    // A value above the range is shown as it is in the label, while the slider is clamped at its
    // top position, 100.
    EXPECT_EQ(row.valueText(), QStringLiteral("150")) << "outside the range, shown unchanged";
    EXPECT_EQ(row.slider()->value(), 100);
    EXPECT_EQ(host.writes(), 0);

    // Moving the slider, even programmatically, counts as a move: it writes the position's value
    // once and the label follows it.
    row.slider()->setValue(37);
    EXPECT_EQ(host.value(), 37.0);
    EXPECT_EQ(host.writes(), 1);
    EXPECT_EQ(row.valueText(), QStringLiteral("37"));

    // A label wider than its 40-point frame keeps the frame; the title keeps its place.
    host.change(123456789.0);
    // A nine-digit label keeps the fixed valueWidth frame flush with the row's right edge. Because
    // of this, the title's left edge at iconSize + 8 does not shift.
    EXPECT_EQ(row.valueRect().width(), SliderRow::valueWidth);
    EXPECT_EQ(row.valueRect().right(), row.width());
    EXPECT_EQ(row.titleRect().left(), SliderRow::iconSize + 8);
}

TEST(ActionRow, AClickAnywhereInTheRowButNotInItsBandsCallsTheAction) {
    int calls = 0;
    // std::nullopt here is the row's optional colour. The action only counts how many times it is
    // called.
    ActionRow row(QStringLiteral("gear"), QStringLiteral("Advanced Settings"), std::nullopt,
                  [&] { ++calls; });
    row.resize(300, row.sizeHint().height());
    row.show();
    const int middle = row.height() / 2;
    // A click in the blank space at x = 200 and a click at x = 5 next to the tile both count.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, middle));
    EXPECT_EQ(calls, 1) << "the empty middle is part of the row";
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(5, middle));
    EXPECT_EQ(calls, 2);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 2));
    // Clicks 2 points from the top and from the bottom land in the padding bands and leave the
    // count at 2.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, row.height() - 2));
    EXPECT_EQ(calls, 2) << "the 6-point bands above and below do not react";
    // The clickable rectangle begins at verticalPadding, which ties the bands to that constant.
    EXPECT_EQ(row.rowRect().top(), ActionRow::verticalPadding);
}

TEST(ActionRow, TintsItsTileWithItsColourOrTheAccent) {
    ActionRow accent(QStringLiteral("gear"), QStringLiteral("Advanced"), std::nullopt, [] {});
    // With no colour of its own, the row uses the palette's Highlight, so setting Highlight
    // changes color().
    QPalette palette = accent.palette();
    palette.setColor(QPalette::Highlight, QColor(10, 120, 220));
    accent.setPalette(palette);
    EXPECT_EQ(accent.color(), QColor(10, 120, 220));
    const ActionRow orange(QStringLiteral("gear"), QStringLiteral("Advanced"), QColor(255, 140, 0), [] {});
    EXPECT_EQ(orange.color(), QColor(255, 140, 0));

    accent.resize(260, accent.sizeHint().height());
    const QImage picture = test::renderOnto(accent, Qt::white);
    test::savePicture(picture, "action-row");
    // The tile's corner: the accent at 0.1 over white.
    const QPointF corner = accent.tileRect().topLeft() + QPointF(3, 3);
    const QColor tile = picture.pixelColor(corner.toPoint());
    // The tile is painted at 0.1 over white. Red is 255 − 0.1 × 245 = 230.5 and blue is 255 − 0.1
    // × 35 = 251.5, each within 3 levels.
    EXPECT_NEAR(tile.red(), 255 - 0.1 * (255 - 10), 3);
    EXPECT_NEAR(tile.blue(), 255 - 0.1 * (255 - 220), 3);
}

} // namespace
} // namespace SharedUI
