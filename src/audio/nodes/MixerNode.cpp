#include "audio/nodes/MixerNode.h"

#include "audio/graph/RenderPlan.h"

namespace vorlix::audio {

std::shared_ptr<MixerBus> MixerNode::busParameters(int bus) {
    auto& slot = buses_[bus];
    if (!slot) {
        slot = std::make_shared<MixerBus>();
    }
    return slot;
}

void MixerNode::setInputVolume(int bus, float volume) {
    busParameters(bus)->gain().setVolume(volume);
}

float MixerNode::inputVolume(int bus) const {
    const auto found = buses_.find(bus);
    return found == buses_.end() ? 1.0f : found->second->gain().volume();
}

void MixerNode::setInputPan(int bus, float pan) {
    busParameters(bus)->gain().setPan(pan);
}

float MixerNode::inputPan(int bus) const {
    const auto found = buses_.find(bus);
    return found == buses_.end() ? 0.0f : found->second->gain().pan();
}

void MixerNode::render(const NodeInputs& inputs, float* const* output, int frames) noexcept {
    inputs.mixAll(output, frames);
}

} // namespace vorlix::audio
