#pragma once

#include "audio/graph/AudioBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlix {

// The desk ships no sample files: every pad sound and the metronome click is
// computed from a closed formula into a short two-channel buffer (both channels
// equal). The arithmetic (precision and order of operations) is part of the
// sound, so each generator spells it out.
class VorlixSampleBuffers {
  public:
    VorlixSampleBuffers() = delete;

    static constexpr double sampleRate = audio::kSampleRate;

    using Buffer = std::shared_ptr<audio::AudioBuffer>;

    // Fills `frames` frames: fill(i, t) with t = i / sampleRate, stored in both channels.
    static Buffer makeBuffer(std::uint32_t frames, const std::function<float(int, double)>& fill);

    static Buffer kick();
    static Buffer snare();
    static Buffer hiHat();
    static Buffer clap();
    static Buffer bassNote();
    static Buffer riser();
    static Buffer chop();
    static Buffer airhorn();
    static Buffer beatTick();
};

} // namespace vorlix
