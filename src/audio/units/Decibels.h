#pragma once

#include <cmath>

namespace vorlix::audio {

// The amplitude factor of a level change in decibels.
inline float decibelsToGain(float dB) {
    return std::pow(10.0f, dB / 20.0f);
}

} // namespace vorlix::audio
