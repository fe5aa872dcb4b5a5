#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/Realtime.h"

#include <memory>
#include <vector>

namespace vorlix::audio {

class AudioNode;
class RenderPlan;
class StereoGain;

// What a node sees of its inputs while it renders: each input is the output of
// an upstream node, rendered on demand.
class NodeInputs {
  public:
    NodeInputs(const RenderPlan& plan, int entry) noexcept : plan_(plan), entry_(entry) {}

    int count() const noexcept;
    // Bus number of input i at the destination.
    int bus(int input) const noexcept;
    // Renders input i (and everything upstream of it) for `frames` frames into
    // `destination`, overwriting it. Without input i, writes silence.
    void pull(int input, float* const* destination, int frames) const noexcept;
    // Sums every input into `destination` (overwritten) with its bus volume and pan.
    void mixAll(float* const* destination, int frames) const noexcept;

  private:
    const RenderPlan& plan_;
    int entry_;
};

// An immutable snapshot of the graph: the nodes that reach the output, each with
// its inputs and scratch memory. Built on the main thread whenever the graph
// changes and handed to the render thread whole; the render thread retires the
// plan it replaces so that it is freed elsewhere.
class RenderPlan final : public Retirable {
  public:
    // The output of `source` feeds input bus `bus` of `destination`.
    struct Connection {
        AudioNode* source;
        AudioNode* destination;
        int bus;
    };
    struct Input {
        int sourceEntry;
        int bus;
        StereoGain* gain; // null where the destination takes its inputs as they come
    };
    struct Entry {
        AudioNode* node;
        int firstInput;
        int inputCount;
        float* scratch[kChannelCount];
    };

    // Main thread: the plan of every node that reaches `root` along `connections`, each
    // kept alive through its owner among `nodes`. Without a root, a plan of silence.
    static std::unique_ptr<RenderPlan> build(AudioNode* root,
                                             const std::vector<std::shared_ptr<AudioNode>>& nodes,
                                             const std::vector<Connection>& connections);

    // Renders the root (the main mixer) into two channels; silence without one.
    void render(float* const* output, int frames) const noexcept;
    void renderEntry(int entry, float* const* output, int frames) const noexcept;

    const Entry& entry(int index) const noexcept { return entries_[static_cast<std::size_t>(index)]; }
    const Input& input(int index) const noexcept { return inputs_[static_cast<std::size_t>(index)]; }
    int entryCount() const noexcept { return static_cast<int>(entries_.size()); }

  private:
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<std::shared_ptr<StereoGain>> gains_;
    std::vector<Entry> entries_;
    std::vector<Input> inputs_;
    std::vector<float> scratch_;
    int root_ = -1;
};

} // namespace vorlix::audio
