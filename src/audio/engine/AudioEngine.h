#pragma once

#include "audio/devices/AudioDevice.h"
#include "audio/files/FileReader.h"
#include "audio/graph/AudioFormat.h"
#include "audio/graph/NodeHost.h"
#include "audio/graph/Realtime.h"
#include "audio/graph/RenderPlan.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlix::audio {

class AudioNode;
class MixerNode;

// Owns the render graph and the output device. All of its methods run on the
// main thread except renderBlock(), which the device calls on its render thread.
//
// Graph changes rebuild an immutable RenderPlan that the render thread picks up
// at its next block; per-node changes (a scheduled buffer, a stop) travel as
// RenderCommands through a lock-free queue. Whatever the render thread lets go
// of is retired to a housekeeping thread, which frees it and hands completions
// to the main thread.
class AudioEngine final : public NodeHost, public FileReaderOwner {
  public:
    static constexpr int kNextAvailableBus = -1;

    // Plays through `device`: makeSystemOutputDevice() for real sound, an
    // OfflineDevice for rendering on demand.
    explicit AudioEngine(std::unique_ptr<AudioDevice> device);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    AudioDevice& device() { return *device_; }

    // The mixer that feeds the output; made and connected on first use.
    std::shared_ptr<MixerNode> mainMixer();

    // Attaching prepares the node for rendering. A node belongs to one engine.
    void attach(const std::shared_ptr<AudioNode>& node);
    // Connects the source's output to an input bus of the destination, replacing
    // whatever the source fed before and whatever fed that bus. Mixers give a
    // source without a bus number their lowest free bus; other nodes have bus 0
    // only. Returns the bus, or -1 (nothing changed) when either node is not
    // attached here, the bus does not exist or the connection would make a loop.
    int connect(AudioNode& source, AudioNode& destination, int bus = kNextAvailableBus);
    void disconnectOutput(AudioNode& source);
    // Takes a node out of the graph for good: its connections go, whatever it has queued
    // is dropped (completions say so) and the engine lets go of it, so it is freed once
    // its last owner lets go too. It renders no more from the next block on. The main
    // mixer stays.
    void detach(AudioNode& node);

    // The node and bus the source feeds, or nullptr / -1.
    AudioNode* outputDestination(const AudioNode& source) const;
    int outputBus(const AudioNode& source) const;
    int attachedNodeCount() const { return static_cast<int>(nodes_.size()); }
    int connectionCount() const { return static_cast<int>(connections_.size()); }

    bool start(QString* errorText = nullptr);
    void stop();
    bool isRunning() const override;

    // Render thread: produces one device block.
    void renderBlock(float* const* output, int frames) noexcept;
    // Frames rendered since the engine started (render thread writes, anyone reads).
    FrameCount renderedFrames() const noexcept { return renderedFrames_.load(std::memory_order_relaxed); }

    // --- for the nodes ---
    void retire(Retirable* object) noexcept override {
        retired_.push(object);
        retiredSignal_.notify();
    }
    void runOnMainThread(std::function<void()> function) override;
    bool mayWaitForStreams() const noexcept override { return !device_->isRealtime(); }
    FileReader& fileReader() override;

  private:
    using Connection = RenderPlan::Connection;

    void enqueue(RenderCommand* command) override;
    void renderPlanBlock(float* const* output, int frames) noexcept;
    void executePendingCommands() noexcept;
    void publishPlan();
    void ensureHousekeeping();
    void housekeepingLoop();
    void drainRetired();

    std::unique_ptr<AudioDevice> device_;
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<Connection> connections_;
    std::shared_ptr<MixerNode> mainMixer_;

    std::atomic<RenderPlan*> pendingPlan_{nullptr};
    RenderPlan* currentPlan_ = nullptr; // render thread while rendering, else main thread
    float outputLimit_ = 1.0f;          // the largest magnitude the device receives
    std::atomic<bool> renderActive_{false};
    std::atomic<FrameCount> renderedFrames_{0};
    static_assert(std::atomic<RenderPlan*>::is_always_lock_free &&
                  std::atomic<FrameCount>::is_always_lock_free);

    MpscQueue commands_;
    MpscQueue retired_;
    WakeSignal retiredSignal_;   // the housekeeping thread sleeps until something is retired
    std::mutex retiredConsumer_; // the housekeeping thread and shutdown both drain
    std::thread housekeeping_;
    std::atomic<bool> stopHousekeeping_{false};
    std::unique_ptr<FileReader> fileReader_;
    QObject mainThreadContext_;
};

} // namespace vorlix::audio
