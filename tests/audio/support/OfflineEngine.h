/*
 * Builds an audio engine on an offline device that tests render by explicit calls. The engine owns
 * the device, and the struct keeps a raw pointer to that device for rendering. Construction builds
 * and wires the engine but does not start it; start() is a separate call. attachPlayer() adds a
 * new player and routes it into any node, such as mainMixer.
 */
#pragma once

#include "audio/devices/OfflineDevice.h"
#include "audio/engine/AudioEngine.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"

#include <memory>

namespace vorlix::test {

// An engine on the offline device, started, with helpers to render.
struct OfflineEngine {
    explicit OfflineEngine(int blockFrames = 256) {
        auto offline = std::make_unique<audio::OfflineDevice>(blockFrames);
        // The raw pointer is taken before ownership moves into the engine, and it stays valid only
        // while engine owns the device.
        device = offline.get();
        engine = std::make_unique<audio::AudioEngine>(std::move(offline));
        mainMixer = engine->mainMixer();
    }

    bool start() { return engine->start(); }
    audio::AudioBuffer render(audio::FrameCount frames) { return device->render(frames); }

    // The player is attached first and then connected to destination; the caller gets a shared
    // handle to it.
    std::shared_ptr<audio::PlayerNode> attachPlayer(audio::AudioNode& destination) {
        auto player = std::make_shared<audio::PlayerNode>();
        engine->attach(player);
        engine->connect(*player, destination);
        return player;
    }

    audio::OfflineDevice* device = nullptr;
    std::unique_ptr<audio::AudioEngine> engine;
    std::shared_ptr<audio::MixerNode> mainMixer;
};

// A stereo buffer holding `value` in every sample.
inline std::shared_ptr<audio::AudioBuffer> constantBuffer(float value, audio::FrameCount frames) {
    auto buffer = std::make_shared<audio::AudioBuffer>(2, frames);
    for (int c = 0; c < 2; ++c) {
        std::fill_n(buffer->channel(c), frames, value);
    }
    return buffer;
}

// A stereo ramp 1, 2, 3 ... scaled, so every frame's position can be read back.
inline std::shared_ptr<audio::AudioBuffer> rampBuffer(audio::FrameCount frames, float scale = 1e-5f) {
    auto buffer = std::make_shared<audio::AudioBuffer>(2, frames);
    for (audio::FrameCount i = 0; i < frames; ++i) {
        // Frame i holds (i + 1) × scale, so frame 0 is 1e-5 rather than 0 and no frame is silent;
        // the right channel holds the negated value, which tells the channels apart.
        buffer->channel(0)[i] = static_cast<float>(i + 1) * scale;
        buffer->channel(1)[i] = -static_cast<float>(i + 1) * scale;
    }
    return buffer;
}

} // namespace vorlix::test
