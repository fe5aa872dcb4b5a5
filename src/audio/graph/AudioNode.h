#pragma once

#include "audio/graph/AudioFormat.h"
#include "audio/graph/StereoGain.h"

#include <atomic>
#include <limits>
#include <memory>

namespace vorlix::audio {

class NodeHost;
class NodeInputs;

// A node of the render graph. Its single output (bus 0) feeds one input bus of
// another node. Every node has an output volume and pan and an optional level
// tap on its output (after volume and pan).
class AudioNode {
  public:
    static constexpr int kUnlimitedBuses = std::numeric_limits<int>::max();

    virtual ~AudioNode();
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    // The engine the node is attached to, or nullptr.
    NodeHost* host() const { return host_; }
    bool isAttached() const { return host_ != nullptr; }

    void setVolume(float volume) { outputGain_.setVolume(volume); }
    float volume() const { return outputGain_.volume(); }
    void setPan(float pan) { outputGain_.setPan(pan); }
    float pan() const { return outputGain_.pan(); }

    // The render thread keeps the largest output sample magnitude seen since the
    // last takeLevelPeak() while the tap is installed.
    void installLevelTap();
    void removeLevelTap();
    bool hasLevelTap() const { return tapEnabled_.load(std::memory_order_relaxed); }
    float takeLevelPeak() { return tapPeak_.exchange(0.0f, std::memory_order_relaxed); }

    // 0 for sources, 1 for effects, kUnlimitedBuses for mixers.
    virtual int maximumInputBuses() const = 0;

  protected:
    AudioNode() = default;

    // Main thread, when the node is attached: allocate what rendering needs.
    virtual void prepareToRender(double sampleRate, int maxFrames);
    // Main thread, when the engine goes away: release anything queued for rendering.
    virtual void detachFromEngine();
    // Main thread, while the render plan is made: the volume and pan this node gives what
    // arrives on input bus `bus`, or nullptr where it takes its inputs as they come.
    virtual std::shared_ptr<StereoGain> inputGain(int bus);
    // Render thread: write `frames` frames (<= kMaxRenderFrames) of two channels.
    virtual void render(const NodeInputs& inputs, float* const* output, int frames) noexcept = 0;
    // Render thread, from render(): the output was silent until now, so a volume
    // or pan set meanwhile applies at once rather than gliding over what starts.
    void snapOutputGain() noexcept { outputGain_.snapAtNextApply(); }
    // Render thread, from render(): silences a block that holds a sample that is not a
    // finite number, so that nothing downstream takes one in, and says whether it did.
    static bool silenceIfNotFinite(float* const* output, int frames) noexcept;

  private:
    friend class NodeHost;
    friend class RenderPlan;

    void renderOutput(const NodeInputs& inputs, float* const* output, int frames) noexcept;

    NodeHost* host_ = nullptr;
    StereoGain outputGain_;
    std::atomic<bool> tapEnabled_{false};
    std::atomic<float> tapPeak_{0.0f};
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<float>::is_always_lock_free);
};

} // namespace vorlix::audio
