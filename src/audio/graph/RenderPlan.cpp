#include "audio/graph/RenderPlan.h"

#include "audio/graph/AudioNode.h"
#include "audio/nodes/MixerNode.h"

#include <algorithm>

namespace vorlix::audio {

int NodeInputs::count() const noexcept {
    return plan_.entry(entry_).inputCount;
}

int NodeInputs::bus(int input) const noexcept {
    return plan_.input(plan_.entry(entry_).firstInput + input).bus;
}

void NodeInputs::pull(int input, float* const* destination, int frames) const noexcept {
    const RenderPlan::Entry& self = plan_.entry(entry_);
    if (input < 0 || input >= self.inputCount) {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            std::fill_n(destination[channel], frames, 0.0f);
        }
        return;
    }
    plan_.renderEntry(plan_.input(self.firstInput + input).sourceEntry, destination, frames);
}

void NodeInputs::mixAll(float* const* destination, int frames) const noexcept {
    const RenderPlan::Entry& self = plan_.entry(entry_);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        std::fill_n(destination[channel], frames, 0.0f);
    }
    for (int i = 0; i < self.inputCount; ++i) {
        const RenderPlan::Input& in = plan_.input(self.firstInput + i);
        plan_.renderEntry(in.sourceEntry, self.scratch, frames);
        if (in.mixerBus != nullptr) {
            in.mixerBus->gain().apply(self.scratch, frames);
        }
        for (int channel = 0; channel < kChannelCount; ++channel) {
            float* out = destination[channel];
            const float* source = self.scratch[channel];
            for (int frame = 0; frame < frames; ++frame) {
                out[frame] += source[frame];
            }
        }
    }
}

void RenderPlan::render(float* const* output, int frames) const noexcept {
    if (root_ < 0) {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            std::fill_n(output[channel], frames, 0.0f);
        }
        return;
    }
    renderEntry(root_, output, frames);
}

void RenderPlan::renderEntry(int index, float* const* output, int frames) const noexcept {
    const Entry& e = entry(index);
    e.node->renderOutput(NodeInputs(*this, index), output, frames);
}

} // namespace vorlix::audio
