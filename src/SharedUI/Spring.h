#pragma once

namespace SharedUI {

// Offset from the resting point and speed of a damped spring.
struct SpringState {
    double offset = 0.0;
    double velocity = 0.0;
};

// Where a spring let go in `start` is after `elapsed` seconds. `response` is the period of
// the undamped oscillation in seconds; `dampingFraction` is 1 for critical damping, less
// for a spring that overshoots. A response that is not positive settles at once.
SpringState springState(double response, double dampingFraction, SpringState start, double elapsed);

// A value that follows its target on a spring. A new target keeps the value's current
// position and speed, so a press released half-way turns round smoothly.
class SpringMotion {
  public:
    // Closer than this to the target and slower than this per period, the motion has ended.
    static constexpr double restingDistance = 1e-4;

    SpringMotion(double response, double dampingFraction, double value);

    void setTarget(double target, double now);
    double target() const { return target_; }
    double value(double now) const;
    double velocity(double now) const;
    bool isSettled(double now) const;

  private:
    SpringState stateAt(double now) const;

    double response_;
    double dampingFraction_;
    double target_;
    SpringState start_;
    double startTime_ = 0.0;
};

} // namespace SharedUI
