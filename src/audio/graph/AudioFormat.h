#pragma once

#include <cstdint>

namespace vorlix::audio {

// Every connection of the graph carries this format: 44100 Hz, two channels,
// deinterleaved 32-bit float.
inline constexpr double kSampleRate = 44100.0;
inline constexpr int kChannelCount = 2;

// The largest number of frames any node renders in one call. Longer pulls
// (device blocks, time-pitch look-ahead) are split into pieces of this size.
inline constexpr int kMaxRenderFrames = 4096;

using FrameCount = std::int64_t;

} // namespace vorlix::audio
