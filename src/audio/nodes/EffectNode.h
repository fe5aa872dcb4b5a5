#pragma once

#include "audio/graph/AudioNode.h"
#include "audio/graph/RenderPlan.h"

#include <atomic>
#include <utility>

namespace vorlix::audio {

// A node that runs one in-place DSP unit on its single input.
template <typename Unit> class EffectNode final : public AudioNode {
  public:
    template <typename... Arguments>
    explicit EffectNode(Arguments&&... arguments) : unit_(std::forward<Arguments>(arguments)...) {}

    Unit& unit() { return unit_; }
    const Unit& unit() const { return unit_; }
    int maximumInputBuses() const override { return 1; }

  protected:
    void prepareToRender(double sampleRate, int maxFrames) override { unit_.prepare(sampleRate, maxFrames); }
    void render(const NodeInputs& inputs, float* const* output, int frames) noexcept override {
        inputs.pull(0, output, frames);
        unit_.process(output, kChannelCount, frames);
        if (silenceIfNotFinite(output, frames)) {
            // Only the unit's own state can have made it: start that afresh.
            unit_.reset();
        }
    }

  private:
    Unit unit_;
};

} // namespace vorlix::audio
