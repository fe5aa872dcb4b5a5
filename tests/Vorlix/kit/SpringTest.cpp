#include "Vorlix/kit/Spring.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vorlix {
namespace {

double peak(const Spring& spring) {
    double highest = 0.0;
    for (double t = 0.0; t < 3.0; t += 0.001) {
        highest = std::max(highest, spring.value(t));
    }
    return highest;
}

TEST(Spring, StartsAtRestAndSettlesAtOne) {
    for (const Spring spring : {Spring{0.3, 0.72}, Spring{0.3, 0.7}, Spring{0.5, 1.0}, Spring{0.4, 1.6}}) {
        SCOPED_TRACE(spring.dampingFraction);
        EXPECT_EQ(spring.value(0.0), 0.0);
        EXPECT_EQ(spring.value(-1.0), 0.0);
        EXPECT_LT(spring.value(0.01), 0.05);
        const double settled = spring.settlingSeconds();
        EXPECT_GT(settled, 0.05);
        EXPECT_LT(settled, 3.0);
        for (double t = settled; t < settled + 1.0; t += 0.01) {
            ASSERT_NEAR(spring.value(t), 1.0, 0.001) << t;
        }
        // Not much later than needed: somewhat before, it was still clearly moving.
        double swing = 0.0;
        for (double t = settled * 0.4; t < settled * 0.7; t += 0.002) {
            swing = std::max(swing, std::fabs(spring.value(t) - 1.0));
        }
        EXPECT_GT(swing, 0.001);
    }
}

TEST(Spring, DampingFractionDecidesTheOvershoot) {
    // Underdamped springs swing past the target; critical and overdamped ones never do.
    EXPECT_GT(peak({0.3, 0.72}), 1.02);
    EXPECT_GT(peak({0.3, 0.5}), peak({0.3, 0.72}));
    EXPECT_LE(peak({0.3, 1.0}), 1.0 + 1e-9);
    EXPECT_LE(peak({0.3, 1.5}), 1.0 + 1e-9);
    // The response is the undamped period: a slower spring is behind a faster one early on.
    EXPECT_LT(Spring({0.6, 0.72}).value(0.1), Spring({0.3, 0.72}).value(0.1));
}

TEST(Spring, AnimationReachesItsTargetAndRestsThere) {
    SpringAnimation animation(Spring{0.2, 0.8});
    EXPECT_EQ(animation.current(), 0.0);
    animation.animateTo(1.0);
    EXPECT_TRUE(test::waitUntil([&] { return animation.state() == QAbstractAnimation::Stopped; }, 20000));
    EXPECT_EQ(animation.current(), 1.0);
    animation.animateTo(0.0);
    EXPECT_TRUE(test::waitUntil([&] { return animation.state() == QAbstractAnimation::Stopped; }, 20000));
    EXPECT_EQ(animation.current(), 0.0);
}

} // namespace
} // namespace vorlix
