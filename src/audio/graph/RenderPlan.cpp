/*
 * Flattens the nodes reachable from a root into entries, each with a contiguous run of inputs and
 * its own stereo scratch buffer, all set up at build time. Rendering recurses from the root:
 * NodeInputs lets a node's render pull one input into a buffer or mix every input, each through
 * its optional input gain. The plan holds shared ownership of the nodes and input gains it uses.
 */
#include "audio/graph/RenderPlan.h"

#include "audio/graph/AudioNode.h"
#include "audio/graph/StereoGain.h"

#include <algorithm>
#include <functional>
#include <map>

namespace vorlix::audio {

int NodeInputs::count() const noexcept {
    return plan_.entry(entry_).inputCount;
}

int NodeInputs::bus(int input) const noexcept {
    return plan_.input(plan_.entry(entry_).firstInput + input).bus;
}

void NodeInputs::pull(int input, float* const* destination, int frames) const noexcept {
    const RenderPlan::Entry& self = plan_.entry(entry_);
    // An input index outside this entry's range yields silence rather than reading another entry's
    // inputs.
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
        // Each input renders into this entry's own scratch, not into destination, which holds the
        // running sum; inputs that render their own inputs use their own entries' scratch, so
        // nesting clobbers nothing.
        plan_.renderEntry(in.sourceEntry, self.scratch, frames);
        if (in.gain != nullptr) {
            in.gain->apply(self.scratch, frames);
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

std::unique_ptr<RenderPlan> RenderPlan::build(AudioNode* root,
                                              const std::vector<std::shared_ptr<AudioNode>>& nodes,
                                              const std::vector<Connection>& connections) {
    auto plan = std::make_unique<RenderPlan>();
    if (root == nullptr) {
        return plan;
    }
    // Maps raw pointers back to their shared owners; operator[] gives an empty pointer for a node
    // absent from nodes.
    std::map<const AudioNode*, std::shared_ptr<AudioNode>> owners;
    for (const auto& node : nodes) {
        owners[node.get()] = node;
    }
    // Depth-first from the root: only what reaches the output renders.
    std::function<int(AudioNode*)> add = [&](AudioNode* node) -> int {
        const int index = static_cast<int>(plan->entries_.size());
        plan->entries_.push_back({node, 0, 0, {nullptr, nullptr}});
        plan->nodes_.push_back(owners[node]);
        std::vector<Connection> feeding;
        for (const Connection& c : connections) {
            if (c.destination == node) {
                feeding.push_back(c);
            }
        }
        // Sorting by bus makes input i of the entry follow bus order, so bus() and pull() see the
        // inputs in that order.
        std::sort(feeding.begin(), feeding.end(),
                  [](const Connection& a, const Connection& b) { return a.bus < b.bus; });
        std::vector<Input> inputs;
        for (const Connection& c : feeding) {
            std::shared_ptr<StereoGain> gain = node->inputGain(c.bus);
            inputs.push_back({add(c.source), c.bus, gain.get()});
            if (gain) {
                plan->gains_.push_back(std::move(gain));
            }
        }
        // The entry is looked up again by index because the recursive add calls above may have
        // grown entries_ and moved it.
        Entry& entry = plan->entries_[static_cast<std::size_t>(index)];
        // Descendants append their input runs first, so this entry's inputs, gathered locally, are
        // appended afterwards as one contiguous run.
        entry.firstInput = static_cast<int>(plan->inputs_.size());
        entry.inputCount = static_cast<int>(inputs.size());
        plan->inputs_.insert(plan->inputs_.end(), inputs.begin(), inputs.end());
        return index;
    };
    plan->root_ = add(root);
    const std::size_t perChannel = kMaxRenderFrames;
    // One block holds kMaxRenderFrames floats per channel per entry; with 3 entries that is 24576
    // floats, and entry 1 channel 1 starts at (1*2+1)*4096 = 12288.
    plan->scratch_.assign(plan->entries_.size() * kChannelCount * perChannel, 0.0f);
    for (std::size_t i = 0; i < plan->entries_.size(); ++i) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            plan->entries_[i].scratch[channel] =
                plan->scratch_.data() + (i * kChannelCount + channel) * perChannel;
        }
    }
    return plan;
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
    // Goes through renderOutput so the node's gain and tap apply; the node's render recurses into
    // its inputs through NodeInputs.
    e.node->renderOutput(NodeInputs(*this, index), output, frames);
}

} // namespace vorlix::audio
