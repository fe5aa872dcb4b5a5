/*
 * Builds a benchmark copy of the desk's audio graph on an AudioEngine. The constructor attaches
 * and wires every node, then sets each effect audibly, and addLoopingTracks adds file players that
 * reschedule themselves. Each node is attached before any connection to it.
 */
#include "DeskGraph.h"

namespace vorlix::bench {

using namespace vorlix::audio;

DeskGraph::DeskGraph(std::unique_ptr<AudioDevice> device) : engine(std::make_unique<AudioEngine>(std::move(device))) {
    // The main mixer is the engine's own, taken from it rather than made here like the other
    // nodes.
    mainMixer = engine->mainMixer();
    attachAndConnect();
    setEffectsAudible();
}

void DeskGraph::attachAndConnect() {
    for (const std::shared_ptr<AudioNode>& node : std::initializer_list<std::shared_ptr<AudioNode>>{
             preEffectsMixer, padsMixer, importMixer, effectsMixer, importPlayer, importTimePitch, beatPlayer, reverb,
             delay, filter, distortion, masterTone, testTonePlayer, voicePlayer, voiceTimePitch, voiceTone,
             voiceDistortion, voiceBusMixer}) {
        engine->attach(node);
    }
    for (int i = 0; i < 8; ++i) {
        padPlayers.push_back(std::make_shared<PlayerNode>());
        engine->attach(padPlayers.back());
        engine->connect(*padPlayers.back(), *padsMixer);
    }
    // Pads and the import deck meet in preEffectsMixer and pass through filter, delay, reverb,
    // distortion and master tone in that order. The beat and test-tone players go straight to the
    // main mixer and skip the rack.
    engine->connect(*padsMixer, *preEffectsMixer);
    engine->connect(*beatPlayer, *mainMixer);
    engine->connect(*preEffectsMixer, *filter);
    engine->connect(*filter, *delay);
    engine->connect(*delay, *reverb);
    engine->connect(*reverb, *distortion);
    engine->connect(*distortion, *masterTone);
    engine->connect(*masterTone, *effectsMixer);
    engine->connect(*effectsMixer, *mainMixer);
    engine->connect(*importPlayer, *importTimePitch);
    engine->connect(*importTimePitch, *importMixer);
    engine->connect(*importMixer, *preEffectsMixer);
    engine->connect(*testTonePlayer, *mainMixer);
    // The voice has its own chain of time-pitch, tone and distortion, which reaches the main mixer
    // beside the rack rather than through it.
    engine->connect(*voicePlayer, *voiceTimePitch);
    engine->connect(*voiceTimePitch, *voiceTone);
    engine->connect(*voiceTone, *voiceDistortion);
    engine->connect(*voiceDistortion, *voiceBusMixer);
    engine->connect(*voiceBusMixer, *mainMixer);
    for (auto* mixer : {padsMixer.get(), importMixer.get(), mainMixer.get(), voiceBusMixer.get()}) {
        mixer->installLevelTap();
    }
}

void DeskGraph::setEffectsAudible() {
    applyAudibleRack(filter->unit(), delay->unit(), reverb->unit(), distortion->unit(), masterTone->unit());
    const EqUnit::FilterType types[3] = {EqUnit::FilterType::LowShelf, EqUnit::FilterType::Parametric,
                                         EqUnit::FilterType::HighShelf};
    const float frequencies[3] = {220.0f, 1350.0f, 7200.0f};
    for (int band = 0; band < 3; ++band) {
        voiceTone->unit().setFilterType(band, types[band]);
        voiceTone->unit().setFrequency(band, frequencies[band]);
        voiceTone->unit().setGain(band, 2.5f);
    }
    voiceDistortion->unit().loadFactoryPreset(DistortionUnit::Preset::MultiBrokenSpeaker);
    voiceDistortion->unit().setPreGain(-14.0f);
    voiceDistortion->unit().setWetDryMix(13.0f);
    effectsMixer->setVolume(1.1f);
    padsMixer->setPan(-0.2f);
    mainMixer->setVolume(0.9f);
}

void DeskGraph::addLoopingTracks(const QStringList& paths) {
    for (const QString& path : paths) {
        auto file = std::shared_ptr<const AudioFile>(AudioFile::open(path));
        // A file that fails to open is skipped, so there may be fewer players than paths.
        if (!file) {
            continue;
        }
        auto player = std::make_shared<PlayerNode>();
        engine->attach(player);
        engine->connect(*player, *preEffectsMixer);
        player->setVolume(0.8f);
        trackPlayers.push_back(player);
        auto loop = std::make_shared<std::function<void()>>();
        // The function holds only a weak pointer to itself, because a strong one would keep it
        // alive forever. loops_ is its sole owner.
        std::weak_ptr<std::function<void()>> weakLoop = loop;
        *loop = [player, file, weakLoop] {
            player->scheduleFile(file, [weakLoop](CompletionReason reason) {
                auto again = weakLoop.lock();
                // Only a pass consumed in full schedules the next one, and any other reason ends
                // the loop. Once loops_ is destroyed, lock fails and nothing reschedules.
                if (again && reason == CompletionReason::Consumed) {
                    (*again)();
                }
            }, CompletionTiming::DataConsumed);
        };
        (*loop)();
        loops_.push_back(loop);
    }
}

} // namespace vorlix::bench
