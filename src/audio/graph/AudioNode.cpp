/*
 * Gives the node hooks their empty defaults and runs each node's output path: its own render, then
 * output volume and pan, then the level tap.
 */
#include "audio/graph/AudioNode.h"

#include "audio/graph/AudioBuffer.h"
#include "audio/graph/Realtime.h"
#include "audio/graph/SampleBounds.h"

#include <algorithm>

namespace vorlix::audio {

AudioNode::~AudioNode() = default;

void AudioNode::installLevelTap() {
    // The peak is zeroed before the tap turns on, so a peak left from an earlier tap is not
    // reported.
    tapPeak_.store(0.0f, std::memory_order_relaxed);
    tapEnabled_.store(true, std::memory_order_relaxed);
}

void AudioNode::removeLevelTap() {
    tapEnabled_.store(false, std::memory_order_relaxed);
}

void AudioNode::prepareToRender(double, int) {}

std::shared_ptr<StereoGain> AudioNode::inputGain(int) {
    return nullptr;
}

bool AudioNode::silenceIfNotFinite(float* const* output, int frames) noexcept {
    const auto count = static_cast<std::size_t>(frames);
    // Only the two channels of the fixed stereo format are checked and cleared.
    if (allSamplesFinite(output[0], count) && allSamplesFinite(output[1], count)) {
        return false;
    }
    std::fill_n(output[0], count, 0.0f);
    std::fill_n(output[1], count, 0.0f);
    return true;
}

void AudioNode::detachFromEngine() {}

void AudioNode::renderOutput(const NodeInputs& inputs, float* const* output, int frames) noexcept {
    render(inputs, output, frames);
    outputGain_.apply(output, frames);
    // The tap reads the output after gain, and atomicStoreMax keeps the largest value until
    // takeLevelPeak swaps it for zero.
    if (tapEnabled_.load(std::memory_order_relaxed)) {
        float peak = 0.0f;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            peak = std::max(peak, peakMagnitude(output[channel], static_cast<std::size_t>(frames)));
        }
        atomicStoreMax(tapPeak_, peak);
    }
}

} // namespace vorlix::audio
