/*
 * Tests StatusBadge against a table of the expected colour, symbol name and pulse flag for each of
 * the five statuses. It covers the static lookups, when the pulse runs under a manual clock, the
 * pulse curve itself, and the colours a rendered badge shows on its capsule, symbol and text.
 * Three of the four tests walk the table, so a new status needs a row here.
 */
#include "SharedUI/StatusBadge.h"

#include "SharedUI/support/ManualAnimationClock.h"
#include "SharedUI/support/Pictures.h"

#include <gtest/gtest.h>

namespace SharedUI {
namespace {

using Status = StatusBadge::Status;
using test::ManualAnimationClock;

// Only Active and Processing are expected to pulse.
const struct {
    Status status;
    QColor colour;
    const char* icon;
    bool pulses;
} statuses[] = {
    {Status::Active, QColor(34, 197, 94), "checkmark.circle.fill", true},
    {Status::Inactive, QColor(142, 142, 147), "circle", false},
    {Status::Warning, QColor(250, 204, 21), "exclamationmark.triangle.fill", false},
    {Status::Error, QColor(239, 68, 68), "xmark.circle.fill", false},
    {Status::Processing, QColor(59, 130, 246), "arrow.triangle.2.circlepath", true},
};

TEST(StatusBadge, EachStatusHasItsColourAndSymbol) {
    for (const auto& entry : statuses) {
        EXPECT_EQ(StatusBadge::color(entry.status), entry.colour);
        EXPECT_EQ(StatusBadge::icon(entry.status), QString::fromLatin1(entry.icon));
        EXPECT_EQ(StatusBadge::pulses(entry.status), entry.pulses);
    }
}

TEST(StatusBadge, OnlyOngoingWorkPulsesFromTheMomentItShows) {
    // A single clock serves all five badges, so the final count shows that none left a timer
    // active once hidden and destroyed.
    auto clock = std::make_shared<ManualAnimationClock>();
    for (const auto& entry : statuses) {
        SCOPED_TRACE(entry.icon);
        StatusBadge badge(entry.status, QStringLiteral("Running"));
        badge.setAnimationClock(clock);
        EXPECT_FALSE(badge.isPulsing()) << "nothing before it comes on screen";
        badge.show();
        EXPECT_EQ(badge.isPulsing(), entry.pulses);
        EXPECT_EQ(badge.isAnimating(), entry.pulses);
        // One second of manual time reaches the peak of the pulse, so a pulsing badge's icon scale
        // is pulseScale there, while a still badge stays at 1.
        clock->advance(1.0);
        EXPECT_NEAR(badge.iconScale(), entry.pulses ? StatusBadge::pulseScale : 1.0, 1e-6);
        badge.hide();
        EXPECT_FALSE(badge.isAnimating()) << "no frames while hidden";
        EXPECT_EQ(badge.isPulsing(), entry.pulses) << "the pulse is never switched off";
    }
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

TEST(StatusBadge, ThePulseGrowsForASecondAndShrinksForTheNext) {
    const struct {
        double elapsed;
        double scale;
    } cases[] = {{0.0, 1.0}, {0.5, 1.05}, {1.0, 1.1}, {1.5, 1.05}, {2.0, 1.0}, {3.0, 1.1}, {-1.0, 1.0}};
    for (const auto& testCase : cases) {
        EXPECT_NEAR(StatusBadge::pulseScaleAt(testCase.elapsed), testCase.scale, 1e-6) << testCase.elapsed;
    }
    // Eased: slow near the ends, quick in the middle.
    const double nearStart = StatusBadge::pulseScaleAt(0.1) - 1.0;
    const double middle = StatusBadge::pulseScaleAt(0.55) - StatusBadge::pulseScaleAt(0.45);
    EXPECT_LT(nearStart, middle);
}

TEST(StatusBadge, ShowsItsColourOnSymbolTextAndCapsule) {
    for (const auto& entry : statuses) {
        SCOPED_TRACE(entry.icon);
        StatusBadge badge(entry.status, QStringLiteral("WWWW"));
        badge.resize(badge.sizeHint());
        // Drawn over white without the badge's own window background, so the capsule's translucent
        // fill blends with white.
        const QImage picture = test::renderOnto(badge, Qt::white);
        test::savePicture(picture, QStringLiteral("status-badge-%1").arg(static_cast<int>(entry.status)));

        // The capsule: the colour at 0.15 over white, left of the symbol.
        const QColor capsule = picture.pixelColor(4, badge.height() / 2);
        // Each channel is 1 − 0.15·(1 − c). For Error's red of 239 that gives 255·(1 −
        // 0.15·16/255) ≈ 252.6.
        const QColor expected =
            QColor::fromRgbF(static_cast<float>(1.0 - 0.15 * (1.0 - entry.colour.redF())),
                             static_cast<float>(1.0 - 0.15 * (1.0 - entry.colour.greenF())),
                             static_cast<float>(1.0 - 0.15 * (1.0 - entry.colour.blueF())));
        EXPECT_NEAR(capsule.red(), expected.red(), 3);
        EXPECT_NEAR(capsule.green(), expected.green(), 3);
        EXPECT_NEAR(capsule.blue(), expected.blue(), 3);

        // Symbol and text: their darkest pixels are the status colour itself.
        for (const QRectF& area : {badge.iconRect(), badge.textRect()}) {
            QColor strongest = Qt::white;
            // Rounds the area outward to whole pixels and keeps the scan inside the image.
            const QRect pixels = area.toAlignedRect().intersected(picture.rect());
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    // Over white, the most fully painted pixel of the symbol or text is the
                    // darkest one. It must lie within 40 of the status colour on every channel.
                    if (test::lightness(pixel) < test::lightness(strongest)) {
                        strongest = pixel;
                    }
                }
            }
            EXPECT_NEAR(strongest.red(), entry.colour.red(), 40);
            EXPECT_NEAR(strongest.green(), entry.colour.green(), 40);
            EXPECT_NEAR(strongest.blue(), entry.colour.blue(), 40);
        }
    }
}

} // namespace
} // namespace SharedUI
