#include "audio/engine/AudioEngine.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/files/FileReader.h"
#include "audio/graph/AudioNode.h"
#include "audio/graph/RenderPlan.h"
#include "audio/graph/SampleBounds.h"
#include "audio/nodes/MixerNode.h"
#include "common/MainThread.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

namespace vorlix::audio {

AudioEngine::AudioEngine(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {
    if (!device_) {
        // A programming error; a silent device keeps it from crashing.
        device_ = std::make_unique<OfflineDevice>();
    }
    // A sound card gets full scale at most; an offline render (a file, a test) keeps the
    // levels a float file can hold, and only what is not a number is taken out.
    outputLimit_ = device_->isRealtime() ? kDeviceSampleLimit : std::numeric_limits<float>::max();
}

AudioEngine::~AudioEngine() {
    stop();
    executePendingCommands();
    for (const auto& node : nodes_) {
        releaseNode(*node);
    }
    if (currentPlan_ != nullptr) {
        retire(currentPlan_);
        currentPlan_ = nullptr;
    }
    delete pendingPlan_.exchange(nullptr);
    if (housekeeping_.joinable()) {
        stopHousekeeping_.store(true);
        retiredSignal_.notify();
        housekeeping_.join();
    }
    fileReader_.reset();
    drainRetired();
    for (const auto& node : nodes_) {
        forgetNode(*node);
    }
}

std::shared_ptr<MixerNode> AudioEngine::mainMixer() {
    if (!mainMixer_) {
        mainMixer_ = std::make_shared<MixerNode>();
        attach(mainMixer_);
        publishPlan();
    }
    return mainMixer_;
}

void AudioEngine::attach(const std::shared_ptr<AudioNode>& node) {
    if (!node || node->isAttached()) {
        return;
    }
    takeNode(*node, kSampleRate, kMaxRenderFrames);
    nodes_.push_back(node);
}

int AudioEngine::connect(AudioNode& source, AudioNode& destination, int bus) {
    if (!isAttachedHere(source) || !isAttachedHere(destination) || &source == &destination) {
        return -1;
    }
    const int maximumBuses = destination.maximumInputBuses();
    if (maximumBuses == 0) {
        return -1;
    }
    // Following the destination's output chain back to the source would close a loop.
    for (const AudioNode* node = &destination; node != nullptr; node = outputDestination(*node)) {
        if (node == &source) {
            return -1;
        }
    }
    // The source's old connection goes, so that its bus counts as free.
    std::vector<Connection> next = connections_;
    std::erase_if(next, [&](const Connection& c) { return c.source == &source; });
    if (bus == kNextAvailableBus) {
        bus = 0;
        if (maximumBuses == AudioNode::kUnlimitedBuses) {
            while (std::any_of(next.begin(), next.end(), [&](const Connection& c) {
                return c.destination == &destination && c.bus == bus;
            })) {
                ++bus;
            }
        }
    }
    if (bus < 0 || bus >= maximumBuses) {
        return -1;
    }
    std::erase_if(next, [&](const Connection& c) { return c.destination == &destination && c.bus == bus; });
    next.push_back({&source, &destination, bus});
    connections_ = std::move(next);
    publishPlan();
    return bus;
}

void AudioEngine::disconnectOutput(AudioNode& source) {
    const auto removed =
        std::erase_if(connections_, [&](const Connection& c) { return c.source == &source; });
    if (removed > 0) {
        publishPlan();
    }
}

void AudioEngine::detach(AudioNode& node) {
    if (!isAttachedHere(node) || &node == mainMixer_.get()) {
        return;
    }
    std::erase_if(connections_,
                  [&](const Connection& c) { return c.source == &node || c.destination == &node; });
    const auto held =
        std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == &node; });
    std::shared_ptr<AudioNode> detached = std::move(*held);
    nodes_.erase(held);
    publishPlan();
    forgetNode(node);
    // In order after the new plan, which no longer renders the node: its queue is dropped
    // where it is read, and the command, freed on the housekeeping thread, lets go of it.
    post([detached = std::move(detached)] { releaseNode(*detached); });
}

AudioNode* AudioEngine::outputDestination(const AudioNode& source) const {
    for (const Connection& c : connections_) {
        if (c.source == &source) {
            return c.destination;
        }
    }
    return nullptr;
}

int AudioEngine::outputBus(const AudioNode& source) const {
    for (const Connection& c : connections_) {
        if (c.source == &source) {
            return c.bus;
        }
    }
    return -1;
}

void AudioEngine::publishPlan() {
    RenderPlan* plan = RenderPlan::build(mainMixer_.get(), nodes_, connections_).release();
    if (renderActive_.load(std::memory_order_acquire)) {
        // A plan the render thread never took can be freed right here.
        delete pendingPlan_.exchange(plan, std::memory_order_acq_rel);
        return;
    }
    delete currentPlan_;
    currentPlan_ = plan;
}

bool AudioEngine::start(QString* errorText) {
    if (isRunning()) {
        return true;
    }
    ensureHousekeeping();
    mainMixer();
    executePendingCommands();
    renderedFrames_.store(0, std::memory_order_relaxed);
    renderActive_.store(true, std::memory_order_release);
    QString error;
    if (!device_->start([this](float* const* output, int frames) { renderBlock(output, frames); }, &error)) {
        renderActive_.store(false, std::memory_order_release);
        if (errorText != nullptr) {
            *errorText = error;
        }
        return false;
    }
    return true;
}

void AudioEngine::stop() {
    if (!renderActive_.load(std::memory_order_acquire)) {
        return;
    }
    device_->stop();
    renderActive_.store(false, std::memory_order_release);
    if (RenderPlan* plan = pendingPlan_.exchange(nullptr, std::memory_order_acq_rel)) {
        delete currentPlan_;
        currentPlan_ = plan;
    }
    executePendingCommands();
}

bool AudioEngine::isRunning() const {
    return renderActive_.load(std::memory_order_acquire) && device_->isRunning();
}

void AudioEngine::enqueue(RenderCommand* command) {
    ensureHousekeeping();
    if (renderActive_.load(std::memory_order_acquire)) {
        commands_.push(command);
        return;
    }
    // Nothing renders: apply in order right here.
    executePendingCommands();
    command->execute();
    retire(command);
}

void AudioEngine::executePendingCommands() noexcept {
    while (MpscNode* node = commands_.pop()) {
        auto* command = static_cast<RenderCommand*>(node);
        command->execute();
        retire(command);
    }
}

void AudioEngine::renderBlock(float* const* output, int frames) noexcept {
    renderPlanBlock(output, frames);
    // Offline rendering runs far ahead of the clock: what it let go of is handed on
    // at once, so completions reach the main thread before the next block instead
    // of whenever the housekeeping thread next wakes. The result stays exact.
    if (!device_->isRealtime()) {
        drainRetired();
    }
}

void AudioEngine::renderPlanBlock(float* const* output, int frames) noexcept {
    RenderThreadScope scope;
    executePendingCommands();
    if (RenderPlan* plan = pendingPlan_.exchange(nullptr, std::memory_order_acq_rel)) {
        if (currentPlan_ != nullptr) {
            retire(currentPlan_);
        }
        currentPlan_ = plan;
    }
    int done = 0;
    while (done < frames) {
        const int chunk = std::min(kMaxRenderFrames, frames - done);
        float* channels[kChannelCount] = {output[0] + done, output[1] + done};
        if (currentPlan_ != nullptr) {
            currentPlan_->render(channels, chunk);
            for (float* channel : channels) {
                boundInPlace(channel, static_cast<std::size_t>(chunk), outputLimit_);
            }
        } else {
            std::fill_n(channels[0], chunk, 0.0f);
            std::fill_n(channels[1], chunk, 0.0f);
        }
        done += chunk;
    }
    renderedFrames_.fetch_add(frames, std::memory_order_relaxed);
}

void AudioEngine::runOnMainThread(std::function<void()> function) {
    // Dropped once the engine is gone.
    postToMainThread(QPointer<QObject>(&mainThreadContext_),
                     [function = std::move(function)](QObject&) { function(); });
}

FileReader& AudioEngine::fileReader() {
    if (!fileReader_) {
        fileReader_ = std::make_unique<FileReader>(mayWaitForStreams());
    }
    return *fileReader_;
}

void AudioEngine::ensureHousekeeping() {
    if (housekeeping_.joinable()) {
        return;
    }
    housekeeping_ = std::thread([this] { housekeepingLoop(); });
}

void AudioEngine::housekeepingLoop() {
    using namespace std::chrono_literals;
    while (!stopHousekeeping_.load(std::memory_order_acquire)) {
        drainRetired();
        // Every retire() signals; the timeout is only a safety net.
        retiredSignal_.waitFor(1s);
    }
}

void AudioEngine::drainRetired() {
    std::lock_guard lock(retiredConsumer_);
    while (MpscNode* node = retired_.pop()) {
        static_cast<Retirable*>(node)->retire();
    }
}

} // namespace vorlix::audio
