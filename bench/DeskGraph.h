#pragma once

#include "audio/AudioEngine.h"
#include "audio/AudioFile.h"
#include "audio/MixerNode.h"
#include "audio/PlayerNode.h"
#include "audio/Units.h"

#include "RackSettings.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vorlix::bench {

// A graph shaped like the desk's: eight pad players into a pads bus, the effects
// rack (low-pass, delay, reverb, distortion, three-band tone), the import deck
// through time-pitch, the voice bus, and any number of looping file tracks.
struct DeskGraph {
    explicit DeskGraph(std::unique_ptr<audio::AudioDevice> device);

    // Sets every effect to an audible setting.
    void setEffectsAudible();
    // Loops each file on a player of its own into the pre-effects mixer.
    void addLoopingTracks(const QStringList& paths);

    std::unique_ptr<audio::AudioEngine> engine;
    std::shared_ptr<audio::MixerNode> mainMixer;
    std::shared_ptr<audio::MixerNode> padsMixer = std::make_shared<audio::MixerNode>();
    std::shared_ptr<audio::MixerNode> preEffectsMixer = std::make_shared<audio::MixerNode>();
    std::shared_ptr<audio::MixerNode> importMixer = std::make_shared<audio::MixerNode>();
    std::shared_ptr<audio::MixerNode> effectsMixer = std::make_shared<audio::MixerNode>();
    std::shared_ptr<audio::MixerNode> voiceBusMixer = std::make_shared<audio::MixerNode>();
    std::shared_ptr<audio::EqNode> filter = std::make_shared<audio::EqNode>(1);
    std::shared_ptr<audio::DelayNode> delay = std::make_shared<audio::DelayNode>();
    std::shared_ptr<audio::ReverbNode> reverb = std::make_shared<audio::ReverbNode>();
    std::shared_ptr<audio::DistortionNode> distortion = std::make_shared<audio::DistortionNode>();
    std::shared_ptr<audio::EqNode> masterTone = std::make_shared<audio::EqNode>(3);
    std::shared_ptr<audio::PlayerNode> importPlayer = std::make_shared<audio::PlayerNode>();
    std::shared_ptr<audio::TimePitchNode> importTimePitch = std::make_shared<audio::TimePitchNode>();
    std::shared_ptr<audio::PlayerNode> voicePlayer = std::make_shared<audio::PlayerNode>();
    std::shared_ptr<audio::TimePitchNode> voiceTimePitch = std::make_shared<audio::TimePitchNode>();
    std::shared_ptr<audio::EqNode> voiceTone = std::make_shared<audio::EqNode>(3);
    std::shared_ptr<audio::DistortionNode> voiceDistortion = std::make_shared<audio::DistortionNode>();
    std::shared_ptr<audio::PlayerNode> beatPlayer = std::make_shared<audio::PlayerNode>();
    std::shared_ptr<audio::PlayerNode> testTonePlayer = std::make_shared<audio::PlayerNode>();
    std::vector<std::shared_ptr<audio::PlayerNode>> padPlayers;
    std::vector<std::shared_ptr<audio::PlayerNode>> trackPlayers;

private:
    void attachAndConnect();
    std::vector<std::shared_ptr<std::function<void()>>> loops_;
};

} // namespace vorlix::bench
