/*
 * Each input bus gets one StereoGain, created the first time the bus is asked for. Rendering sums
 * all inputs through NodeInputs::mixAll.
 */
#include "audio/nodes/MixerNode.h"

#include "audio/graph/RenderPlan.h"

namespace vorlix::audio {

std::shared_ptr<StereoGain> MixerNode::inputGain(int bus) {
    // Returns the same shared object on every call, so the setters and any holder of it work on
    // one gain.
    auto& slot = buses_[bus];
    if (!slot) {
        slot = std::make_shared<StereoGain>();
    }
    return slot;
}

void MixerNode::setInputVolume(int bus, float volume) {
    inputGain(bus)->setVolume(volume);
}

float MixerNode::inputVolume(int bus) const {
    // A bus never set reports the defaults, volume 1 and pan 0, without creating a gain.
    const auto found = buses_.find(bus);
    return found == buses_.end() ? 1.0f : found->second->volume();
}

void MixerNode::setInputPan(int bus, float pan) {
    inputGain(bus)->setPan(pan);
}

float MixerNode::inputPan(int bus) const {
    const auto found = buses_.find(bus);
    return found == buses_.end() ? 0.0f : found->second->pan();
}

void MixerNode::render(const NodeInputs& inputs, float* const* output, int frames) noexcept {
    inputs.mixAll(output, frames);
}

} // namespace vorlix::audio
