#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorlix::audio {

// Audio enters the graph finite and within ±kSourceSampleLimit: 12 dB over full scale
// leaves hot float files their peaks and keeps every stage far from overflow, so one
// damaged sample can neither poison a filter's state nor ring on in a feedback loop.
inline constexpr float kSourceSampleLimit = 4.0f;
// A sound card takes full scale at most.
inline constexpr float kDeviceSampleLimit = 1.0f;

// NaN and the infinities have every exponent bit set.
inline constexpr std::uint32_t kFloatExponentBits = 0x7f800000u;

inline bool isFiniteSample(float value) noexcept {
    return (std::bit_cast<std::uint32_t>(value) & kFloatExponentBits) != kFloatExponentBits;
}

// Within ±limit; what is not a finite number becomes silence.
inline float boundedSample(float value, float limit) noexcept {
    return isFiniteSample(value) ? std::clamp(value, -limit, limit) : 0.0f;
}

inline void copyBounded(const float* source, float* destination, std::size_t count, float limit) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = boundedSample(source[i], limit);
    }
}

inline void boundInPlace(float* samples, std::size_t count, float limit) noexcept {
    copyBounded(samples, samples, count, limit);
}

// Whether every sample is a finite number; an integer test, so it vectorises.
inline bool allSamplesFinite(const float* samples, std::size_t count) noexcept {
    std::uint32_t nonFinite = 0;
    for (std::size_t i = 0; i < count; ++i) {
        nonFinite |= static_cast<std::uint32_t>(
            (std::bit_cast<std::uint32_t>(samples[i]) & kFloatExponentBits) == kFloatExponentBits);
    }
    return nonFinite == 0;
}

} // namespace vorlix::audio
