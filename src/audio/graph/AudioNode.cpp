#include "audio/graph/AudioNode.h"

#include "audio/graph/Realtime.h"

#include <cmath>

namespace vorlix::audio {

AudioNode::~AudioNode() = default;

void AudioNode::installLevelTap() {
    tapPeak_.store(0.0f, std::memory_order_relaxed);
    tapEnabled_.store(true, std::memory_order_relaxed);
}

void AudioNode::removeLevelTap() {
    tapEnabled_.store(false, std::memory_order_relaxed);
}

void AudioNode::prepareToRender(double, int) {}

void AudioNode::detachFromEngine() {}

void AudioNode::renderOutput(const NodeInputs& inputs, float* const* output, int frames) {
    render(inputs, output, frames);
    outputGain_.apply(output, frames);
    if (tapEnabled_.load(std::memory_order_relaxed)) {
        float peak = 0.0f;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const float* samples = output[channel];
            for (int i = 0; i < frames; ++i) {
                const float magnitude = std::fabs(samples[i]);
                // A sample that is not a number never raises the peak.
                if (peak < magnitude) {
                    peak = magnitude;
                }
            }
        }
        atomicStoreMax(tapPeak_, peak);
    }
}

} // namespace vorlix::audio
