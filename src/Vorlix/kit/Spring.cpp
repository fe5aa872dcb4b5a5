#include "Vorlix/kit/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlix {

double Spring::value(double seconds) const {
    if (!(seconds > 0.0)) {
        return 0.0;
    }
    const double omega = 2.0 * std::numbers::pi / std::max(response, 1e-3);
    const double zeta = std::max(dampingFraction, 0.0);
    const double t = seconds;
    if (zeta < 1.0) {
        const double damped = omega * std::sqrt(1.0 - zeta * zeta);
        const double envelope = std::exp(-zeta * omega * t);
        return 1.0 - envelope * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    }
    if (zeta == 1.0) {
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    }
    // Overdamped: two real decay rates, starting at rest.
    const double root = omega * std::sqrt(zeta * zeta - 1.0);
    const double fast = -zeta * omega - root;
    const double slow = -zeta * omega + root;
    return 1.0 - (fast * std::exp(slow * t) - slow * std::exp(fast * t)) / (fast - slow);
}

double Spring::settlingSeconds() const {
    constexpr double tolerance = 0.001;
    const double omega = 2.0 * std::numbers::pi / std::max(response, 1e-3);
    const double zeta = std::max(dampingFraction, 0.0);
    if (zeta > 0.0 && zeta < 1.0) {
        // The swing stays inside its envelope, amplitude / sqrt(1 - zeta²) times e^(-zeta omega t):
        // once that is within the tolerance, so is the spring.
        const double amplitude = 1.0 / std::sqrt(1.0 - zeta * zeta);
        return std::log(amplitude / tolerance) / (zeta * omega);
    }
    // No swing (or no damping at all): the first moment the position stays within the
    // tolerance, sampled.
    constexpr double step = 1.0 / 240.0;
    double lastOutside = 0.0;
    const double horizon = 10.0 * std::max(response, 1e-3) / std::max(zeta, 0.05);
    for (double t = step; t < horizon; t += step) {
        if (std::fabs(value(t) - 1.0) > tolerance) {
            lastOutside = t;
        }
    }
    return lastOutside + step;
}

SpringAnimation::SpringAnimation(Spring spring, QObject* parent)
    : QVariantAnimation(parent), spring_(spring) {
    setDuration(static_cast<int>(std::ceil(spring_.settlingSeconds() * 1000.0)));
    setStartValue(0.0);
    setEndValue(0.0);
    // The spring shapes the motion itself; the animation only counts time.
    setEasingCurve(QEasingCurve::Linear);
}

void SpringAnimation::animateTo(double target) {
    const double from = current();
    stop();
    resting_ = target;
    setStartValue(from);
    setEndValue(target);
    start();
}

void SpringAnimation::jumpTo(double value) {
    stop();
    resting_ = value;
    setStartValue(value);
    setEndValue(value);
}

double SpringAnimation::current() const {
    return state() == QAbstractAnimation::Running ? currentValue().toDouble() : resting_;
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const {
    const double a = from.toDouble();
    const double b = to.toDouble();
    if (progress >= 1.0) {
        return b;
    }
    const double seconds = progress * duration() / 1000.0;
    return a + (b - a) * spring_.value(seconds);
}

} // namespace vorlix
