/*
 * Renders by giving the processor an adapter that pulls from input 0 on demand, then resets the
 * processor whenever silenceIfNotFinite returns true for the output block.
 */
#include "audio/nodes/TimePitchNode.h"

#include "audio/graph/RenderPlan.h"

namespace vorlix::audio {

namespace {
// Forwards each pull to bus 0, so the processor alone decides how many input frames a block uses.
class InputSource final : public PullSource {
  public:
    explicit InputSource(const NodeInputs& inputs) : inputs_(inputs) {}
    void pull(float* const* destination, int frames) noexcept override {
        inputs_.pull(0, destination, frames);
    }

  private:
    const NodeInputs& inputs_;
};
} // namespace

void TimePitchNode::render(const NodeInputs& inputs, float* const* output, int frames) noexcept {
    InputSource source(inputs);
    processor_.process(source, output, frames);
    if (silenceIfNotFinite(output, frames)) {
        // The stretcher's state made it; the next block starts afresh.
        processor_.reset();
    }
}

} // namespace vorlix::audio
