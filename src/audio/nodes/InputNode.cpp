/*
 * Captured audio travels from the device's real-time callback into a two-channel ring, then out of
 * it on a separate tap thread. capture() copies each device block into the ring and moves
 * writeIndex_ forward. tapLoop() cuts the ring into tap-sized buffers and moves readIndex_
 * forward. start() clears the ring and launches the tap thread before the device, and stop() halts
 * the device before ending the thread, so the ring has a reader whenever the device writes.
 * tapMutex_ guards the tap, its size and the stop flag, and deliveryMutex_ is held for each
 * delivery round so removeTap() can wait one out.
 */
#include "audio/nodes/InputNode.h"

#include <algorithm>
#include <chrono>

namespace vorlix::audio {

InputNode::InputNode(std::unique_ptr<CaptureDevice> device) : device_(std::move(device)) {}

InputNode::~InputNode() {
    stop();
}

int InputNode::channelCount() {
    return device_ ? device_->channelCount() : 0;
}

bool InputNode::installTap(int bufferFrames, TapBlock block) {
    std::lock_guard lock(tapMutex_);
    if (tap_ || !block) {
        return false;
    }
    tap_ = std::move(block);
    // Keeps buffers between 16 frames and a quarter of the ring: a request of 40000 becomes 16384,
    // so three quarters of the ring stay free while one buffer waits.
    tapFrames_ = std::clamp(bufferFrames, 16, kRingFrames / 4);
    // The device thread checks this atomic copy rather than tapFrames_, so its wake-up test takes
    // no lock.
    wantedFrames_.store(tapFrames_, std::memory_order_relaxed);
    return true;
}

void InputNode::removeTap() {
    // Waits for a delivery in progress, so the old tap is never called after this returns.
    std::lock_guard delivery(deliveryMutex_);
    // The locks are taken in the same order as in tapLoop(), deliveryMutex_ before tapMutex_, so
    // the two cannot deadlock.
    std::lock_guard lock(tapMutex_);
    tap_ = nullptr;
}

bool InputNode::hasTap() const {
    std::lock_guard lock(tapMutex_);
    return static_cast<bool>(tap_);
}

bool InputNode::start(QString* errorText) {
    if (running_) {
        return true;
    }
    // Zeroing the ring and both indices before either thread starts keeps frames from an earlier
    // run from being delivered.
    for (auto& channel : ring_) {
        channel.assign(kRingFrames, 0.0f);
    }
    writeIndex_.store(0);
    readIndex_.store(0);
    {
        std::lock_guard lock(tapMutex_);
        stopTapThread_ = false;
    }
    // The reader starts before the device. If the device then fails, the thread is stopped and
    // joined again and running_ stays false.
    tapThread_ = std::thread([this] { tapLoop(); });
    QString error = QStringLiteral("No capture device.");
    if (!device_ || !device_->start([this](const float* const* input, int channels,
                                           int frames) { capture(input, channels, frames); },
                                    &error)) {
        {
            std::lock_guard lock(tapMutex_);
            stopTapThread_ = true;
        }
        tapWake_.notify();
        tapThread_.join();
        if (errorText != nullptr) {
            *errorText = error;
        }
        return false;
    }
    running_ = true;
    return true;
}

void InputNode::stop() {
    if (!running_) {
        return;
    }
    // The device stops first, so no capture() call runs while the tap thread winds down.
    device_->stop();
    {
        std::lock_guard lock(tapMutex_);
        stopTapThread_ = true;
    }
    // Wakes the thread at once rather than after its one-second timeout.
    tapWake_.notify();
    tapThread_.join();
    running_ = false;
}

void InputNode::capture(const float* const* input, int channels, int frames) noexcept {
    ringChannels_.store(std::clamp(channels, 1, 2), std::memory_order_relaxed);
    const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    // The indices are 64-bit counters that only grow, so their difference is the fill level: write
    // 70000 and read 69000 give 1000 used and 64536 free.
    const std::uint64_t used = write - readIndex_.load(std::memory_order_acquire);
    const int space = static_cast<int>(kRingFrames - used);
    const int count = std::min(space, frames);
    // Frames that do not fit are discarded from the end of the block and counted in dropped_.
    if (count < frames) {
        dropped_.fetch_add(static_cast<std::uint64_t>(frames - count), std::memory_order_relaxed);
    }
    for (int i = 0; i < count; ++i) {
        const auto slot = static_cast<std::size_t>((write + static_cast<std::uint64_t>(i)) & kRingMask);
        ring_[0][slot] = input[0][i];
        // Mono input is copied into both ring channels, so ring_[1] never holds stale data.
        ring_[1][slot] = channels > 1 ? input[1][i] : input[0][i];
    }
    // The release store makes the copied samples visible before the tap thread's acquire load sees
    // the new index.
    writeIndex_.store(write + static_cast<std::uint64_t>(count), std::memory_order_release);
    const std::uint64_t waiting =
        write + static_cast<std::uint64_t>(count) - readIndex_.load(std::memory_order_acquire);
    // Wakes the tap thread only once a whole tap buffer waits: with 512-frame taps fed 128 frames
    // at a time, about every fourth callback.
    if (waiting >= static_cast<std::uint64_t>(wantedFrames_.load(std::memory_order_relaxed))) {
        tapWake_.notify();
    }
}

void InputNode::tapLoop() {
    using namespace std::chrono_literals;
    for (;;) {
        TapBlock tap;
        int frames = 0;
        // The device thread signals once a buffer's worth has arrived; the timeout is
        // only a safety net.
        tapWake_.waitFor(1s);
        {
            std::lock_guard lock(tapMutex_);
            if (stopTapThread_) {
                return;
            }
        }
        std::lock_guard delivery(deliveryMutex_);
        {
            std::lock_guard lock(tapMutex_);
            // Copies the tap so that it is called without tapMutex_, so installTap() and hasTap()
            // are not held up by a delivery.
            tap = tap_;
            frames = tapFrames_;
        }
        for (;;) {
            const std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
            const std::uint64_t available = writeIndex_.load(std::memory_order_acquire) - read;
            // A partial buffer stays in the ring until a later wake-up completes it.
            if (available < static_cast<std::uint64_t>(frames)) {
                break;
            }
            if (!tap) {
                // Without a tap the captured audio is simply let go.
                readIndex_.store(read + available, std::memory_order_release);
                break;
            }
            const int channels = ringChannels_.load(std::memory_order_relaxed);
            // Each delivery gets a buffer of its own, which the tap may keep.
            auto buffer = std::make_shared<AudioBuffer>(channels, frames);
            for (int c = 0; c < channels; ++c) {
                float* destination = buffer->channel(c);
                for (int i = 0; i < frames; ++i) {
                    destination[i] =
                        ring_[c]
                             [static_cast<std::size_t>((read + static_cast<std::uint64_t>(i)) & kRingMask)];
                }
            }
            // The read index moves before the tap is called, so the device thread can reuse the
            // space while the tap runs.
            readIndex_.store(read + static_cast<std::uint64_t>(frames), std::memory_order_release);
            tap(std::move(buffer));
        }
    }
}

} // namespace vorlix::audio
