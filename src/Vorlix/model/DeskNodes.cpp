/*
 * Builds the desk's audio graph in two stages. make() creates every node except the pads and the
 * pre-effects mixer and takes the engine's own main mixer, attaching nothing. build() later
 * creates the pads and the pre-effects mixer, then walks links() and attaches and connects each
 * pair in table order. Because that order decides each mixer's bus numbers, the pad links always
 * come first. meteredMixers() hands out raw pointers that stay valid only while this struct's
 * shared pointers keep the nodes alive.
 */
#include "Vorlix/model/DeskNodes.h"

#include "audio/engine/AudioEngine.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

namespace vorlix {

using namespace vorlix::audio;

DeskNodes DeskNodes::make(AudioEngine& engine) {
    DeskNodes nodes;
    nodes.engine = &engine;
    nodes.mainMixer = engine.mainMixer();
    nodes.padsMixer = std::make_shared<MixerNode>();
    nodes.importMixer = std::make_shared<MixerNode>();
    nodes.effectsMixer = std::make_shared<MixerNode>();
    nodes.beatPlayer = std::make_shared<PlayerNode>();
    nodes.importPlayer = std::make_shared<PlayerNode>();
    nodes.importTimePitch = std::make_shared<TimePitchNode>();
    nodes.reverb = std::make_shared<ReverbNode>();
    nodes.delay = std::make_shared<DelayNode>();
    nodes.filter = std::make_shared<EqNode>(1);
    nodes.distortion = std::make_shared<DistortionNode>();
    nodes.masterToneEQ = std::make_shared<EqNode>(3);
    nodes.testTonePlayer = std::make_shared<PlayerNode>();
    nodes.voiceDropPlayer = std::make_shared<PlayerNode>();
    nodes.voiceTimePitch = std::make_shared<TimePitchNode>();
    nodes.voiceToneEQ = std::make_shared<EqNode>(3);
    nodes.voiceDistortion = std::make_shared<DistortionNode>();
    nodes.voiceBusMixer = std::make_shared<MixerNode>();
    return nodes;
}

// Entries naming preEffectsMixer or a pad hold real nodes only after build() has made them. Before
// that, padPlayers is empty and preEffectsMixer is null.
std::vector<DeskNodes::Link> DeskNodes::links() const {
    std::vector<Link> table;
    // Pushed first and in vector order, so pad i is the i-th connection into padsMixer.
    for (const auto& pad : padPlayers) {
        table.push_back({pad, padsMixer});
    }
    const Link rest[] = {
        {padsMixer, preEffectsMixer},
        {beatPlayer, mainMixer},
        {preEffectsMixer, filter},
        {filter, delay},
        {delay, reverb},
        {reverb, distortion},
        {distortion, masterToneEQ},
        {masterToneEQ, effectsMixer},
        {effectsMixer, mainMixer},
        {importPlayer, importTimePitch},
        {importTimePitch, importMixer},
        {importMixer, preEffectsMixer},
        {testTonePlayer, mainMixer},
        {voiceDropPlayer, voiceTimePitch},
        {voiceTimePitch, voiceToneEQ},
        {voiceToneEQ, voiceDistortion},
        {voiceDistortion, voiceBusMixer},
        {voiceBusMixer, mainMixer},
    };
    // Appended after the pads so that adding pads never shifts the buses of the other mixers.
    table.insert(table.end(), std::begin(rest), std::end(rest));
    return table;
}

void DeskNodes::build(int padCount, int padQueueLimit) {
    // The guard rests on padPlayers, so it holds only after a build() that made at least one pad;
    // with padCount 0 nothing marks the graph as built.
    if (isBuilt()) {
        return;
    }
    // Must exist before links() is read, since three of its entries point at this mixer.
    preEffectsMixer = std::make_shared<MixerNode>();
    for (int i = 0; i < padCount; ++i) {
        auto player = std::make_shared<PlayerNode>();
        player->setQueueLimit(padQueueLimit);
        padPlayers.push_back(std::move(player));
    }
    for (const Link& link : links()) {
        // Attaching a node a second time changes nothing.
        engine->attach(link.source);
        engine->attach(link.destination);
        engine->connect(*link.source, *link.destination);
    }
}

// Pointers taken from the shared pointers, in the order pads, import, master, voice; they are null
// for any node not made yet.
std::array<MixerNode*, 4> DeskNodes::meteredMixers() const {
    return {padsMixer.get(), importMixer.get(), mainMixer.get(), voiceBusMixer.get()};
}

} // namespace vorlix
