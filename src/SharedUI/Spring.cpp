/*
 * Evaluates a damped spring in closed form rather than by stepping, so the state at any moment
 * comes straight from the formula. springState gives the offset from the rest point and the
 * velocity after `elapsed`, for a period of `response` and a damping fraction. SpringMotion stores
 * a target, plus the offset, velocity and time at the last retarget, and evaluates springState
 * from there for any `now`.
 */
#include "SharedUI/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SharedUI {

SpringState springState(double response, double dampingFraction, SpringState start, double elapsed) {
    // A non-positive or non-finite response, or a non-finite elapsed time, gives a default
    // SpringState.
    if (!(response > 0.0) || !std::isfinite(response) || !std::isfinite(elapsed)) {
        return {};
    }
    const double t = std::max(0.0, elapsed);
    const double omega = 2.0 * std::numbers::pi / response;
    // Negative damping is raised to 0, and non-finite damping is treated as critical.
    const double zeta = std::isfinite(dampingFraction) ? std::max(0.0, dampingFraction) : 1.0;
    const double x0 = start.offset;
    const double v0 = start.velocity;

    // Critical damping follows x(t) = e^(−ωt)(x0 + (v0 + ωx0)t), and the velocity is its
    // derivative.
    if (std::abs(zeta - 1.0) < 1e-9) {
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * x0;
        return {decay * (x0 + b * t), decay * (b - omega * (x0 + b * t))};
    }
    if (zeta < 1.0) {
        // Underdamped, the spring oscillates at the reduced frequency ω√(1 − ζ²) inside a decaying
        // envelope of e^(−ζωt).
        const double dampedOmega = omega * std::sqrt(1.0 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        const double a = x0;
        const double b = (v0 + zeta * omega * x0) / dampedOmega;
        const double c = std::cos(dampedOmega * t);
        const double s = std::sin(dampedOmega * t);
        const double offset = decay * (a * c + b * s);
        const double velocity = -zeta * omega * offset + decay * dampedOmega * (b * c - a * s);
        return {offset, velocity};
    }
    // Overdamped, the motion is the sum of two decaying exponentials whose coefficients match the
    // starting offset and velocity.
    const double root = std::sqrt(zeta * zeta - 1.0);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    const double e1 = std::exp(r1 * t);
    const double e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, r1 * c1 * e1 + r2 * c2 * e2};
}

SpringMotion::SpringMotion(double response, double dampingFraction, double value)
    : response_(response), dampingFraction_(dampingFraction), target_(value) {}

SpringState SpringMotion::stateAt(double now) const {
    return springState(response_, dampingFraction_, start_, now - startTime_);
}

void SpringMotion::setTarget(double target, double now) {
    const SpringState current = stateAt(now);
    // The motion goes on from where it is now, keeping its position and speed, with the offset
    // re-expressed against the new target. A settled spring restarts from rest at its old target.
    const double position = isSettled(now) ? target_ : target_ + current.offset;
    const double speed = isSettled(now) ? 0.0 : current.velocity;
    target_ = target;
    start_ = {position - target, speed};
    startTime_ = now;
}

double SpringMotion::value(double now) const {
    // Once settled, the value snaps exactly to the target.
    return isSettled(now) ? target_ : target_ + stateAt(now).offset;
}

double SpringMotion::velocity(double now) const {
    return isSettled(now) ? 0.0 : stateAt(now).velocity;
}

bool SpringMotion::isSettled(double now) const {
    const SpringState state = stateAt(now);
    // This is the distance the current speed would cover in one period, and both it and the offset
    // must fall under restingDistance.
    const double perPeriod = response_ > 0.0 ? std::abs(state.velocity) * response_ : 0.0;
    return std::abs(state.offset) < restingDistance && perPeriod < restingDistance;
}

} // namespace SharedUI
