/*
 * Tests the spring maths and the button that uses it. springState is the closed-form motion from
 * an offset and velocity. SpringMotion retargets without a jump. AnimatedButton springs its scale
 * toward pressedScale on press and back to 1 on release. A ManualAnimationClock stands in for the
 * frame clock, so each test moves time by hand and reads the scale at exact moments. Further tests
 * check size hints with and without an icon and the colours of a rendered button.
 */
#include "SharedUI/AnimatedButton.h"
#include "SharedUI/Spring.h"

#include "SharedUI/support/ManualAnimationClock.h"
#include "SharedUI/support/Pictures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace SharedUI {
namespace {

using test::ManualAnimationClock;

// Each case starts at offset 1 at rest. Damping below 1 must cross below zero, and damping of 1 or
// more must not. Every case must be within 1e-3 of rest by 8 s.
TEST(Spring, SettlesAsItsDampingSays) {
    const struct {
        double response;
        double dampingFraction;
        bool overshoots;
    } cases[] = {{0.3, 0.6, true}, {0.5, 0.2, true}, {0.3, 1.0, false}, {0.4, 1.8, false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.response << ", " << testCase.dampingFraction);
        const SpringState start{1.0, 0.0};
        const SpringState atStart = springState(testCase.response, testCase.dampingFraction, start, 0.0);
        EXPECT_DOUBLE_EQ(atStart.offset, 1.0);
        EXPECT_NEAR(atStart.velocity, 0.0, 1e-9);

        bool crossed = false;
        constexpr double h = 1e-5;
        for (double t = 0.001; t < 2.0; t += 0.001) {
            const auto at = [&](double time) {
                return springState(testCase.response, testCase.dampingFraction, start, time);
            };
            const SpringState state = at(t);
            // The -1e-6 margin keeps rounding noise near zero from counting as an overshoot.
            crossed = crossed || state.offset < -1e-6;
            // The velocity is the offset's rate of change.
            const double slope = (at(t + h).offset - at(t - h).offset) / (2 * h);
            // The reported velocity is compared with a central difference of the offset, using h =
            // 1e-5. The tolerance grows with the slope's size.
            EXPECT_NEAR(state.velocity, slope, 1e-4 * (std::abs(slope) + 1.0)) << "t " << t;
        }
        EXPECT_EQ(crossed, testCase.overshoots);
        EXPECT_LT(std::abs(springState(testCase.response, testCase.dampingFraction, start, 8.0).offset),
                  1e-3);
    }
    // The response is the period of the undamped spring.
    const SpringState halfPeriod = springState(0.3, 0.0, {1.0, 0.0}, 0.15);
    // Released from rest, an undamped spring follows cos(2πt/response), so t = 0.15 with response
    // 0.3 gives cos π = -1.
    EXPECT_NEAR(halfPeriod.offset, -1.0, 1e-9);
    // A spring without a usable response is already at rest.
    EXPECT_EQ(springState(0.0, 0.6, {1.0, 3.0}, 0.0).offset, 0.0);
    // A NaN response counts as no usable response, so the spring is at rest even with a starting
    // velocity of 3.
    EXPECT_EQ(springState(std::nan(""), 0.6, {1.0, 3.0}, 0.1).offset, 0.0);
}

TEST(Spring, ANewTargetKeepsPositionAndSpeed) {
    SpringMotion motion(0.3, 0.6, 1.0);
    // A target of 0.95 from value 1.0 at time 10 makes the motion fall, so the speed at 10.05 is
    // negative.
    motion.setTarget(0.95, 10.0);
    EXPECT_DOUBLE_EQ(motion.value(10.0), 1.0);
    const double position = motion.value(10.05);
    const double speed = motion.velocity(10.05);
    EXPECT_LT(speed, 0.0);
    // Switching back to 1.0 mid-flight must keep both position and velocity continuous at that
    // instant.
    motion.setTarget(1.0, 10.05);
    EXPECT_NEAR(motion.value(10.05), position, 1e-12);
    EXPECT_NEAR(motion.velocity(10.05), speed, 1e-9);
    EXPECT_FALSE(motion.isSettled(10.05));
    EXPECT_TRUE(motion.isSettled(14.0));
    EXPECT_DOUBLE_EQ(motion.value(14.0), 1.0);
}

struct ButtonOnClock : testing::Test {
    // The button gets this clock, so nothing moves until a test calls advance.
    std::shared_ptr<ManualAnimationClock> clock = std::make_shared<ManualAnimationClock>();
    int clicks = 0;
    AnimatedButton button{QStringLiteral("Get Started"), QStringLiteral("arrow.right"), [this] { ++clicks; }};

    ButtonOnClock() {
        button.setAnimationClock(clock);
        // Sizing to the hint puts buttonRect inside the widget, so centre() is a point on the
        // button.
        button.resize(button.sizeHint());
        button.show();
    }
    QPoint centre() const { return button.buttonRect().center().toPoint(); }
    void send(QEvent::Type type, const QPoint& at) {
        // A release carries no held buttons. Presses and moves report the left button as held, as
        // in a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, button.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    }
};

TEST_F(ButtonOnClock, ShrinksOnASpringFromTheFirstContact) {
    EXPECT_DOUBLE_EQ(button.scale(), 1.0);
    EXPECT_FALSE(button.isAnimating());
    send(QEvent::MouseButtonPress, centre());
    EXPECT_TRUE(button.isPressed());
    EXPECT_EQ(button.scaleTarget(), AnimatedButton::pressedScale);
    EXPECT_DOUBLE_EQ(button.scale(), 1.0) << "the spring starts where the button stands";
    EXPECT_TRUE(button.isAnimating());

    // 0.05 s after the press, the scale lies strictly between 1 and pressedScale.
    clock->advance(0.05);
    const double early = button.scale();
    EXPECT_LT(early, 1.0);
    EXPECT_GT(early, AnimatedButton::pressedScale);
    // Damping 0.6 overshoots a little before it settles.
    double lowest = early;
    // 30 frames at 60 Hz cover half a second, enough for the 0.6-damped spring to pass its target
    // by more than 0.002.
    for (int frame = 0; frame < 30; ++frame) {
        clock->advance(1.0 / 60.0);
        lowest = std::min(lowest, button.scale());
    }
    EXPECT_LT(lowest, AnimatedButton::pressedScale - 0.002);
    // A further 1.5 s settles it within 1e-4, and at that point the button stops asking for
    // frames.
    clock->advance(1.5);
    EXPECT_NEAR(button.scale(), AnimatedButton::pressedScale, 1e-4);
    EXPECT_FALSE(button.isAnimating()) << "the frame clock stops once the spring rests";
    EXPECT_EQ(clicks, 0) << "a press alone does nothing";
}

TEST_F(ButtonOnClock, DraggingHoldsThePressAndOnlyAClickCallsTheAction) {
    send(QEvent::MouseButtonPress, centre());
    clock->advance(0.1);
    // This point is 40 px beyond the widget's bottom-right corner, well off the button.
    const QPoint away(button.width() + 40, button.height() + 40);
    send(QEvent::MouseMove, away);
    EXPECT_TRUE(button.isPressed()) << "dragging off keeps the press";
    EXPECT_EQ(button.scaleTarget(), AnimatedButton::pressedScale);
    send(QEvent::MouseButtonRelease, away);
    EXPECT_FALSE(button.isPressed());
    EXPECT_EQ(button.scaleTarget(), 1.0) << "released anywhere, it springs back";
    EXPECT_EQ(clicks, 0) << "a release off the button is no click";
    clock->advance(2.0);
    EXPECT_DOUBLE_EQ(button.scale(), 1.0);

    send(QEvent::MouseButtonPress, centre());
    // A 3 px by 1 px move stays on the button, so this release counts as a click.
    send(QEvent::MouseMove, centre() + QPoint(3, 1));
    send(QEvent::MouseButtonRelease, centre() + QPoint(3, 1));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.scaleTarget(), 1.0);
}

TEST_F(ButtonOnClock, ReleasingHalfWayTurnsRoundSmoothly) {
    send(QEvent::MouseButtonPress, centre());
    // Releasing 0.04 s in catches the shrink halfway.
    clock->advance(0.04);
    const double before = button.scale();
    send(QEvent::MouseButtonRelease, centre());
    EXPECT_NEAR(button.scale(), before, 1e-12) << "no jump when the target changes";
    clock->advance(0.02);
    // 0.02 s after the release, the scale has not yet returned to 1, because the spring turns
    // round from its speed instead of jumping.
    EXPECT_LT(button.scale(), 1.0);
    clock->advance(2.0);
    EXPECT_DOUBLE_EQ(button.scale(), 1.0);
}

TEST(AnimatedButton, WithoutAnIconShowsItsTitleAlone) {
    const AnimatedButton withIcon(QStringLiteral("Go"), QStringLiteral("arrow.right"), [] {});
    const AnimatedButton plain(QStringLiteral("Go"), std::nullopt, [] {});
    // The icon adds fontSize plus spacing to the width and leaves the height unchanged.
    EXPECT_EQ(withIcon.sizeHint().width() - plain.sizeHint().width(),
              static_cast<int>(AnimatedButton::fontSize + AnimatedButton::spacing));
    EXPECT_EQ(withIcon.sizeHint().height(), plain.sizeHint().height());
    const QMargins room = plain.shadowMargins();
    // The height without the shadow margins must hold both paddings and at least 14 px of text.
    EXPECT_GE(plain.sizeHint().height() - room.top() - room.bottom(),
              2 * AnimatedButton::verticalPadding + 14);
    EXPECT_EQ(plain.title(), QStringLiteral("Go"));
    EXPECT_FALSE(plain.icon().has_value());
    EXPECT_EQ(withIcon.icon(), QStringLiteral("arrow.right"));
}

TEST(AnimatedButton, DrawsAnAccentGradientWithWhiteText) {
    AnimatedButton button(QStringLiteral("Get Started"), QStringLiteral("arrow.right"), [] {});
    QPalette palette = button.palette();
    // A red accent makes the gradient easy to recognise in sampled pixels.
    palette.setColor(QPalette::Highlight, QColor(200, 30, 30));
    button.setPalette(palette);
    button.resize(button.sizeHint());
    // Rendering onto a transparent background makes the gradient's alpha readable at each pixel.
    const QImage picture = test::renderOnto(button, Qt::transparent);
    test::savePicture(picture, "animated-button");
    const QRectF body = button.buttonRect();
    // The samples sit 6 px inside the left edge and 3 px in from the top and the bottom.
    const QColor top =
        picture.pixelColor(static_cast<int>(body.left() + 6), static_cast<int>(body.top() + 3));
    const QColor bottom =
        picture.pixelColor(static_cast<int>(body.left() + 6), static_cast<int>(body.bottom() - 3));
    EXPECT_GT(top.red(), 180);
    EXPECT_LT(top.green(), 60);
    EXPECT_LT(bottom.alpha(), top.alpha()) << "the bottom is the accent at 0.8";
    // White text in the middle row.
    int whitish = 0;
    const int y = static_cast<int>(body.center().y());
    for (int x = static_cast<int>(body.left()); x < static_cast<int>(body.right()); ++x) {
        const QColor pixel = picture.pixelColor(x, y);
        // Green and blue above 200 cannot come from the red gradient, so these pixels are the
        // white title or icon.
        whitish += pixel.green() > 200 && pixel.blue() > 200 ? 1 : 0;
    }
    EXPECT_GT(whitish, 3);
}

} // namespace
} // namespace SharedUI
