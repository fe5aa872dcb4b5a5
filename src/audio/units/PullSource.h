#pragma once

namespace vorlix::audio {

// Supplies input on the render thread: fills `frames` frames (<= kMaxRenderFrames) of 2 channels.
class PullSource {
  public:
    virtual ~PullSource() = default;
    virtual void pull(float* const* destination, int frames) noexcept = 0;
};

} // namespace vorlix::audio
