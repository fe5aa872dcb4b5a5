/*
 * Checks the geometry that ShortcutBadge, StatColumn and StatRow report once sized: the badge's
 * parts and their spacing, its cap fill colour, and where the stat widgets place their icon, value
 * and label rectangles. The rectangles are read only after resize or show, when layout has given
 * each widget its size.
 */
#include "SharedUI/ShortcutBadge.h"
#include "SharedUI/StatColumn.h"
#include "SharedUI/StatRow.h"

#include "SharedUI/support/Pictures.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

using PartKind = ShortcutBadge::PartKind;

TEST(ShortcutBadge, JoinsNKeyCapsWithNMinusOneSeparators) {
    // Each case pairs the keys with the kinds expected, n caps joined by n−1 separators, starting
    // from the empty case.
    const struct {
        QStringList keys;
        QList<PartKind> kinds;
    } cases[] = {
        {{}, {}},
        {{"P"}, {PartKind::Cap}},
        {{"Ctrl", "P"}, {PartKind::Cap, PartKind::Separator, PartKind::Cap}},
        {{"Ctrl", "Shift", "P"},
         {PartKind::Cap, PartKind::Separator, PartKind::Cap, PartKind::Separator, PartKind::Cap}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.keys.join(u' ').toStdString());
        ShortcutBadge badge(testCase.keys);
        // Sized to its hint, so the part rectangles are read at the badge's natural size.
        badge.resize(badge.sizeHint());
        const QList<ShortcutBadge::Part> parts = badge.parts();
        QList<PartKind> kinds;
        QStringList caps;
        // Holds the previous part's right edge. The first part must start at 0 and each later part
        // exactly ShortcutBadge::spacing after the one before. For "Ctrl", "P" the parts are a cap
        // at 0, a separator at its right plus spacing, then the second cap after that.
        double right = 0;
        for (const auto& part : parts) {
            kinds.append(part.kind);
            if (part.kind == PartKind::Cap) {
                caps.append(part.text);
            } else {
                EXPECT_EQ(part.text, QStringLiteral("+"));
            }
            EXPECT_NEAR(part.rect.left() - right, right == 0 ? 0 : ShortcutBadge::spacing, 1e-9);
            right = part.rect.right();
        }
        EXPECT_EQ(kinds, testCase.kinds);
        EXPECT_EQ(caps, testCase.keys);
    }
    EXPECT_EQ(ShortcutBadge({}).sizeHint(), QSize(0, 0)) << "no keys, nothing to show";
}

TEST(ShortcutBadge, DrawsCapsOnTheControlBackground) {
    ShortcutBadge badge({QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("P")});
    QPalette palette = badge.palette();
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::Window, QColor(200, 200, 210));
    badge.setPalette(palette);
    badge.resize(badge.sizeHint());
    const QImage picture = test::renderOnto(badge, QColor(200, 200, 210));
    test::savePicture(picture, "shortcut-badge");
    // Samples 3 pixels inside the first cap at its vertical centre. It must be the white Base
    // colour rather than the grey painted beneath, which shows the cap is filled with Base.
    const QRectF cap = badge.parts().first().rect;
    EXPECT_EQ(picture.pixelColor(static_cast<int>(cap.left()) + 3, static_cast<int>(cap.center().y())),
              QColor(255, 255, 255));
}

TEST(StatColumn, StretchesAcrossItsContainerWithItsLinesCentred) {
    QWidget container;
    auto* row = new QHBoxLayout(&container);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new StatColumn(QStringLiteral("clock"), QStringLiteral("42"), QStringLiteral("Minutes"));
    row->addWidget(column);
    container.resize(600, 100);
    container.show();
    // With zero margins and a single widget in the row, the column takes the container's full 600
    // width, so each centred line has its centre at x 300 within half a pixel.
    EXPECT_EQ(column->width(), 600);
    for (const QRectF& line : {column->iconRect(), column->valueRect(), column->labelRect()}) {
        EXPECT_NEAR(line.center().x(), 300, 0.5);
    }
    EXPECT_LT(column->iconRect().bottom(), column->valueRect().top());
    EXPECT_DOUBLE_EQ(column->labelRect().top() - column->valueRect().bottom(), StatColumn::spacing);
}

TEST(StatRow, KeepsTheFigureTrailingAndTheCaptionsAligned) {
    QWidget container;
    auto* column = new QVBoxLayout(&container);
    column->setContentsMargins(0, 0, 0, 0);
    auto* narrowIcon =
        new StatRow(QStringLiteral("info.circle"), QStringLiteral("Uptime"), QStringLiteral("3h"));
    auto* wideIcon = new StatRow(QStringLiteral("keyboard"),
                                 QStringLiteral("A caption far longer than the row can ever show in full"),
                                 QStringLiteral("1,024"));
    column->addWidget(narrowIcon);
    column->addWidget(wideIcon);
    container.resize(240, 80);
    container.show();
    // The two rows are built with different icons and captions, yet their labels must start at the
    // same x, and the icon frame keeps the fixed iconFrameWidth.
    EXPECT_EQ(narrowIcon->labelRect().left(), wideIcon->labelRect().left());
    EXPECT_EQ(wideIcon->iconRect().width(), StatRow::iconFrameWidth);
    // In the 240-wide container the value ends flush with the row's right edge, and the long
    // caption must end no later than the value begins rather than run under it.
    EXPECT_DOUBLE_EQ(wideIcon->valueRect().right(), wideIcon->width());
    EXPECT_LE(wideIcon->labelRect().right(), wideIcon->valueRect().left());
}

} // namespace
} // namespace SharedUI
