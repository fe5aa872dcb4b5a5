#pragma once

#include <cmath>

namespace vorlix::audio {

// Passes values within ±knee unchanged and bends larger ones, without a kink,
// towards ±ceiling, which they never reach: a safety net that keeps feedback
// loops and hot stages bounded without colouring normal levels. Costs one
// comparison for values below the knee.
inline float softLimit(float value, float knee, float ceiling) noexcept {
    const float magnitude = std::fabs(value);
    if (magnitude <= knee) {
        return value;
    }
    const float range = ceiling - knee;
    const float over = (magnitude - knee) / range;
    return std::copysign(knee + range * over / (1.0f + over), value);
}

} // namespace vorlix::audio
