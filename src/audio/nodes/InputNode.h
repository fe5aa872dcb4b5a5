#pragma once

#include "audio/devices/CaptureDevice.h"
#include "audio/graph/AudioBuffer.h"
#include "audio/graph/Realtime.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlix::audio {

// The default capture device. The device's real-time callback only copies into
// a ring; a tap thread cuts the ring into buffers and hands them to the tap, so
// the tap may take locks, allocate and hop to the main thread.
class InputNode {
  public:
    using TapBlock = std::function<void(std::shared_ptr<AudioBuffer> buffer)>;

    // Captures from `device`, normally makeSystemCaptureDevice().
    explicit InputNode(std::unique_ptr<CaptureDevice> device);
    ~InputNode();
    InputNode(const InputNode&) = delete;
    InputNode& operator=(const InputNode&) = delete;

    // Channels of the default input (1 or 2); 0 when there is no input device.
    int channelCount();

    // One tap at a time: false when a tap is installed already. Buffers of
    // `bufferFrames` frames arrive on the tap thread while the node runs.
    bool installTap(int bufferFrames, TapBlock block);
    void removeTap();
    bool hasTap() const;

    bool start(QString* errorText = nullptr);
    void stop();
    bool isRunning() const { return running_; }
    // The device, for why it failed to start or stopped by itself; none without one.
    const CaptureDevice* device() const { return device_.get(); }

    // Frames the device delivered while the ring was full (the tap fell behind).
    std::uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    static constexpr int kRingFrames = 65536;
    // Positions wrap with a mask, so the ring's size is a power of two.
    static_assert((kRingFrames & (kRingFrames - 1)) == 0);
    static constexpr std::uint64_t kRingMask = kRingFrames - 1;

    // The device's real-time thread.
    void capture(const float* const* input, int channels, int frames) noexcept;
    void tapLoop();

    std::unique_ptr<CaptureDevice> device_;
    bool running_ = false;

    // Ring written by the device thread, read by the tap thread.
    std::vector<float> ring_[2];
    std::atomic<std::uint64_t> writeIndex_{0};
    std::atomic<std::uint64_t> readIndex_{0};
    std::atomic<int> ringChannels_{1};
    std::atomic<std::uint64_t> dropped_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    mutable std::mutex tapMutex_;
    std::mutex deliveryMutex_;
    TapBlock tap_;
    int tapFrames_ = 512;
    std::atomic<int> wantedFrames_{512}; // tapFrames_ for the device thread
    WakeSignal tapWake_;
    bool stopTapThread_ = false;
    std::thread tapThread_;
};

} // namespace vorlix::audio
