#pragma once

#include "audio/AudioBuffer.h"

namespace vorlix::audio {

// Converts a buffer to another sample rate and keeps its channel count (convertToStandardFormat
// would also make it stereo). A buffer already at that rate is returned as it is; an empty one,
// or one that cannot be converted, gives an empty buffer at the target rate.
AudioBuffer resampleBuffer(const AudioBuffer& buffer, double targetRate);

} // namespace vorlix::audio
