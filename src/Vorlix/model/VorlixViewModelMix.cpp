// The effects rack and the application of every mix value to the nodes.
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <algorithm>

namespace vorlix {

using namespace vorlix::audio;

namespace {

// min(b, x) then max(a, ·).
double clamp(double value, double low, double high) {
    // With NaN in value, std::min returns high, so NaN comes out as high. Example: clamp(1.4, 0.0,
    // 1.25) gives min 1.25, then max 1.25.
    return std::max(low, std::min(high, value));
}
// A float twin, because std::min and std::max need both arguments to have the same type;
// panFromStereo uses it.
float clamp(float value, float low, float high) {
    return std::max(low, std::min(high, value));
}

// One band of a three-band tone: low shelf, presence, high shelf.
struct ToneBand {
    EqUnit::FilterType type;
    float frequency;
    float bandwidth;
};

// Sets a three-band tone's bands flat, at unity overall.
void setUpThreeBandTone(EqUnit& tone, const ToneBand (&bands)[3]) {
    // The overall gain starts at 0 dB; applyMixLevels later sets it from masterToneLiftDB, limited
    // to ±6.
    tone.setGlobalGain(0.0f);
    for (int band = 0; band < 3; ++band) {
        tone.setFilterType(band, bands[band].type);
        tone.setFrequency(band, bands[band].frequency);
        tone.setBandwidth(band, bands[band].bandwidth);
        // Each band starts flat at 0 dB until applyMixLevels sets its gain.
        tone.setGain(band, 0.0f);
        tone.setBypass(band, false);
    }
}

// A 0...1 stereo position as a balance: 0 full left, 0.5 centre, 1 full right.
float panFromStereo(double stereo) {
    // Example: 0.75 gives (0.25×2) = 0.5. 1.3 gives 1.6, which is clamped to 1.
    return clamp(static_cast<float>((stereo - 0.5) * 2.0), -1.0f, 1.0f);
}

} // namespace

// Every wet/dry mix starts at 0 and the filter starts open, so the rack passes sound through
// unchanged until applyMixLevels pushes the user's values.
void VorlixViewModel::setupEffects() {
    nodes_.reverb->unit().loadFactoryPreset(ReverbUnit::Preset::LargeHall);
    nodes_.reverb->unit().setWetDryMix(0.0f);

    // These match resetEffects' delayTime 0.3 and delayFeedback 0.4, because applyMixLevels scales
    // feedback by 100.
    nodes_.delay->unit().setDelayTime(0.3);
    nodes_.delay->unit().setFeedback(40.0f);
    nodes_.delay->unit().setWetDryMix(0.0f);

    EqUnit& lowPass = nodes_.filter->unit();
    lowPass.setFilterType(0, EqUnit::FilterType::LowPass);
    // 20000 Hz is what filterCutoff 1.0 maps to in applyMixLevels, which leaves the filter fully
    // open.
    lowPass.setFrequency(0, 20000.0f);
    lowPass.setGain(0, 1.0f);
    lowPass.setBypass(0, false);

    nodes_.distortion->unit().setWetDryMix(0.0f);
    nodes_.distortion->unit().setPreGain(-6.0f);

    // Band indices 0, 1 and 2 are the ones applyMixLevels reads lowShelfGain, midPresenceDB and
    // highShelfGain into.
    setUpThreeBandTone(nodes_.masterToneEQ->unit(), {{EqUnit::FilterType::LowShelf, 120.0f, 0.7f},
                                                     {EqUnit::FilterType::Parametric, 2600.0f, 1.35f},
                                                     {EqUnit::FilterType::HighShelf, 9000.0f, 0.7f}});

    setupVoiceBusEffects();
}

void VorlixViewModel::setupVoiceBusEffects() {
    setUpThreeBandTone(nodes_.voiceToneEQ->unit(), {{EqUnit::FilterType::LowShelf, 220.0f, 0.88f},
                                                    {EqUnit::FilterType::Parametric, 1350.0f, 1.15f},
                                                    {EqUnit::FilterType::HighShelf, 7200.0f, 0.82f}});
    nodes_.voiceDistortion->unit().loadFactoryPreset(DistortionUnit::Preset::MultiBrokenSpeaker);
    // Pre-gain and mix are set after the preset is loaded, so these values replace whatever the
    // preset holds for them.
    nodes_.voiceDistortion->unit().setPreGain(-14.0f);
    nodes_.voiceDistortion->unit().setWetDryMix(0.0f);
    // Pitch 0 and rate 1 match resetEffects' voiceMorphPitchCents and voiceMorphRate.
    nodes_.voiceTimePitch->setPitch(0.0f);
    nodes_.voiceTimePitch->setRate(1.0f);
}

void VorlixViewModel::requestThrottledApplyMixLevels() {
    // Trailing debounce: each request replaces the pending one.
    if (!mixThrottleTask_) {
        mixThrottleTask_ = makeTimer();
    }
    // Stopping first means only the last request in a burst fires. Example: requests at 0, 20 and
    // 40 ms give one apply, at 88 ms.
    mixThrottleTask_->stop();
    mixThrottleTask_->start(std::chrono::milliseconds(48), false, [this] { applyMixLevels(); });
}

void VorlixViewModel::applyMixLevels() {
    // Values set before the nodes exist stay in the properties and are pushed by a later call.
    if (!nodes_.isBuilt()) {
        return;
    }
    nodes_.padsMixer->setPan(panFromStereo(stereoPads));
    nodes_.padsMixer->setVolume(static_cast<float>(clamp(padsBusLevel.get(), 0.0, 1.25)));
    nodes_.importMixer->setPan(panFromStereo(stereoImport));
    nodes_.importMixer->setVolume(1.0f);
    nodes_.importPlayer->setVolume(static_cast<float>(importVolume.get()));
    nodes_.importTimePitch->setRate(static_cast<float>(importRate.get()));
    // Example: pitchShift 0.5 gives 1200.
    nodes_.importTimePitch->setPitch(static_cast<float>(pitchShift * 2400.0));
    nodes_.mainMixer->setVolume(static_cast<float>(masterVolume.get()));
    nodes_.effectsMixer->setVolume(static_cast<float>(clamp(postFXGain.get(), 0.0, postFXGainCeiling)));
    // Fractions from 0 to 1 become wet/dry percentages; reverbMix 0.08 gives 8.
    nodes_.reverb->unit().setWetDryMix(static_cast<float>(reverbMix * 100.0));
    nodes_.delay->unit().setWetDryMix(static_cast<float>(delayMix * 100.0));
    nodes_.delay->unit().setDelayTime(delayTime);
    nodes_.delay->unit().setFeedback(static_cast<float>(delayFeedback * 100.0));
    // Example: filterCutoff 0.92 gives 18400 Hz.
    nodes_.filter->unit().setFrequency(0, static_cast<float>(filterCutoff * 20000.0));
    nodes_.distortion->unit().setWetDryMix(static_cast<float>(distortionMix * 100.0));
    EqUnit& tone = nodes_.masterToneEQ->unit();
    tone.setGlobalGain(static_cast<float>(clamp(masterToneLiftDB.get(), -6.0, 6.0)));
    tone.setGain(0, static_cast<float>(clamp(lowShelfGain.get(), -12.0, 12.0)));
    tone.setGain(1, static_cast<float>(clamp(midPresenceDB.get(), -12.0, 12.0)));
    tone.setGain(2, static_cast<float>(clamp(highShelfGain.get(), -12.0, 12.0)));
    nodes_.voiceBusMixer->setVolume(static_cast<float>(clamp(voiceBusLevel.get(), 0.0, 1.35)));
    nodes_.voiceTimePitch->setPitch(static_cast<float>(clamp(voiceMorphPitchCents.get(), -2400.0, 2400.0)));
    nodes_.voiceTimePitch->setRate(static_cast<float>(clamp(voiceMorphRate.get(), 0.5, 1.35)));
    EqUnit& voiceTone = nodes_.voiceToneEQ->unit();
    voiceTone.setGain(0, static_cast<float>(clamp(voiceWarmDB.get(), -10.0, 10.0)));
    // The voice bands have uneven limits: the horn band can boost to 12 but cut only to -10.
    voiceTone.setGain(1, static_cast<float>(clamp(voiceHornDB.get(), -10.0, 12.0)));
    voiceTone.setGain(2, static_cast<float>(clamp(voiceDryAirDB.get(), -12.0, 10.0)));
    // Example: the default drive of 0.28 gives a wet mix of 13.44, and full drive gives at most
    // 48.
    nodes_.voiceDistortion->unit().setWetDryMix(
        static_cast<float>(clamp(voiceBoldDrive.get(), 0.0, 1.0) * 48.0));
}

// Only effect and tone values are reset; masterVolume, importVolume, stereo positions and track
// state keep their values.
void VorlixViewModel::resetEffects() {
    reverbMix = 0.0;
    delayMix = 0.0;
    delayTime = 0.3;
    delayFeedback = 0.4;
    filterCutoff = 1.0;
    distortionMix = 0.0;
    pitchShift = 0.0;
    importRate = 1.0;
    masterToneLiftDB = 0.0;
    lowShelfGain = 0.0;
    midPresenceDB = 0.0;
    highShelfGain = 0.0;
    postFXGain = 1.0;
    padsBusLevel = 1.0;
    voiceWarmDB = 2.5;
    voiceHornDB = 2.0;
    voiceDryAirDB = -1.0;
    voiceBoldDrive = 0.28;
    voiceBusLevel = 1.05;
    voiceMorphPitchCents = 0.0;
    voiceMorphRate = 1.0;
    voiceSayVoiceTag = QStringLiteral("auto");
    // Applied at once rather than through the 48 ms throttle.
    applyMixLevels();
}

void VorlixViewModel::applyBoldCommandMixPreset() {
    // Each value is raised to a floor and, for some, capped. Example: postFXGain 1.5 stays 1.5
    // after max, then min caps it to 1.35.
    postFXGain = std::min(1.35, std::max(postFXGain.get(), 1.08));
    // These gains have no cap here; applyMixLevels clamps them when it pushes them.
    masterToneLiftDB = std::max(masterToneLiftDB.get(), 2.2);
    lowShelfGain = std::max(lowShelfGain.get(), 2.5);
    midPresenceDB = std::max(midPresenceDB.get(), 4.5);
    highShelfGain = std::max(highShelfGain.get(), 2.0);
    distortionMix = std::min(0.22, std::max(distortionMix.get(), 0.07));
    filterCutoff = std::max(filterCutoff.get(), 0.92);
    // Reverb is only lowered, never raised: 0.3 becomes 0.08, and 0 stays 0.
    reverbMix = std::min(reverbMix.get(), 0.08);
    padsBusLevel = std::min(1.2, std::max(padsBusLevel.get(), 1.0));
    applyMixLevels();
}

} // namespace vorlix
