/*
 * Renders only when asked: render() splits a request into blocks of at most blockFrames_ and calls
 * the function given to start() for each one. It writes straight into the caller's two channel
 * arrays and adds the frames to renderedFrames_. Until start(), and again after stop(), it fills
 * silence instead.
 */
#include "audio/devices/OfflineDevice.h"

#include "audio/graph/Realtime.h"

#include <algorithm>

namespace vorlix::audio {

// Clamped to between 1 and kMaxRenderFrames.
OfflineDevice::OfflineDevice(int blockFrames) : blockFrames_(std::clamp(blockFrames, 1, kMaxRenderFrames)) {}

bool OfflineDevice::start(RenderFunction render, QString*) {
    render_ = std::move(render);
    running_ = true;
    return true;
}

void OfflineDevice::stop() {
    running_ = false;
    render_ = nullptr;
}

bool OfflineDevice::render(float* left, float* right, FrameCount frames) {
    if (!running_) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return false;
    }
    FrameCount done = 0;
    while (done < frames) {
        // The last block takes what is left, e.g. 600 frames at 256 go as 256, 256 and 88.
        const int block = static_cast<int>(std::min<FrameCount>(blockFrames_, frames - done));
        float* channels[kChannelCount] = {left + done, right + done};
        render_(channels, block);
        done += block;
    }
    // Counts only frames that were actually rendered; silence from a stopped device does not
    // count.
    renderedFrames_ += frames;
    return true;
}

AudioBuffer OfflineDevice::render(FrameCount frames) {
    AudioBuffer buffer(kChannelCount, frames);
    render(buffer.channel(0), buffer.channel(1), frames);
    return buffer;
}

} // namespace vorlix::audio
