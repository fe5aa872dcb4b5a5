#pragma once

#include "audio/nodes/EffectNodeTypes.h"

#include <array>
#include <memory>
#include <vector>

namespace vorlix::audio {
class AudioEngine;
class AudioNode;
class MixerNode;
class PlayerNode;
class TimePitchNode;
} // namespace vorlix::audio

namespace vorlix {

// The desk's audio graph, declared once: its nodes and the table that connects
// them. The nodes exist from the model's start without being attached; build()
// attaches and connects them when the desk first needs sound. Main thread only.
struct DeskNodes {
    struct Link {
        std::shared_ptr<audio::AudioNode> source;
        std::shared_ptr<audio::AudioNode> destination;
    };

    // Every node but the pads and the pre-effects mixer, which build() makes.
    static DeskNodes make(audio::AudioEngine& engine);

    // Makes the pads and the pre-effects mixer, then attaches and connects every
    // node along links(). Each pad queues at most `padQueueLimit` hits.
    void build(int padCount, int padQueueLimit);
    bool isBuilt() const { return !padPlayers.empty(); }

    // The connections in the order they are made, which gives each mixer its bus
    // numbers: the pads first (pad i on bus i of the pads mixer), then the rest.
    std::vector<Link> links() const;
    // The buses the meters show: pads, import, master, voice.
    std::array<audio::MixerNode*, 4> meteredMixers() const;

    audio::AudioEngine* engine = nullptr;        // the model's
    std::shared_ptr<audio::MixerNode> mainMixer; // the engine's
    std::shared_ptr<audio::MixerNode> padsMixer;
    std::shared_ptr<audio::MixerNode> importMixer;
    std::shared_ptr<audio::MixerNode> effectsMixer;
    std::shared_ptr<audio::MixerNode> preEffectsMixer;          // made by build()
    std::vector<std::shared_ptr<audio::PlayerNode>> padPlayers; // made by build()
    std::shared_ptr<audio::PlayerNode> beatPlayer;
    std::shared_ptr<audio::PlayerNode> importPlayer;
    std::shared_ptr<audio::TimePitchNode> importTimePitch;
    std::shared_ptr<audio::ReverbNode> reverb;
    std::shared_ptr<audio::DelayNode> delay;
    std::shared_ptr<audio::EqNode> filter;
    std::shared_ptr<audio::DistortionNode> distortion;
    std::shared_ptr<audio::EqNode> masterToneEQ;
    std::shared_ptr<audio::PlayerNode> testTonePlayer;
    std::shared_ptr<audio::PlayerNode> voiceDropPlayer;
    std::shared_ptr<audio::TimePitchNode> voiceTimePitch;
    std::shared_ptr<audio::EqNode> voiceToneEQ;
    std::shared_ptr<audio::DistortionNode> voiceDistortion;
    std::shared_ptr<audio::MixerNode> voiceBusMixer;
};

} // namespace vorlix
