#pragma once

#include "audio/graph/AudioNode.h"
#include "audio/graph/Realtime.h"

#include <functional>
#include <utility>

namespace vorlix::audio {

// What a node may ask of the engine it is attached to: changes applied in order on the
// render thread, objects finished and freed away from it, and work handed to the main
// thread. The engine, above the nodes, implements it; the nodes know nothing more of it.
class NodeHost {
  public:
    // Runs `change` at the start of the next render block, in order with every other
    // change; at once when nothing renders.
    template <typename Function> void post(Function change) {
        enqueue(new RenderCommandFunction<Function>(std::move(change)));
    }
    // Any thread: hands an object to the housekeeping thread to be finished and freed.
    virtual void retire(Retirable* object) noexcept = 0;
    // Housekeeping thread: runs `function` on the main thread, unless the host has gone by then.
    virtual void runOnMainThread(std::function<void()> function) = 0;
    virtual bool isRunning() const = 0;
    // Whether a stream underrun on the render thread may wait for the file reader.
    virtual bool mayWaitForStreams() const noexcept = 0;

  protected:
    NodeHost() = default;
    ~NodeHost() = default;
    NodeHost(const NodeHost&) = delete;
    NodeHost& operator=(const NodeHost&) = delete;

    virtual void enqueue(RenderCommand* command) = 0;

    // What only the host does to its nodes.
    bool isAttachedHere(const AudioNode& node) const { return node.host_ == this; }
    // Prepares the node for rendering and makes it this host's.
    void takeNode(AudioNode& node, double sampleRate, int maxFrames) {
        node.prepareToRender(sampleRate, maxFrames);
        node.host_ = this;
    }
    // While nothing renders it: lets the node drop whatever it holds for rendering.
    static void releaseNode(AudioNode& node) { node.detachFromEngine(); }
    static void forgetNode(AudioNode& node) { node.host_ = nullptr; }
};

} // namespace vorlix::audio
