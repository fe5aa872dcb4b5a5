// The effects rack and the application of every mix value to the nodes.
#include "Vorlix/model/MixAndEffects.h"

#include "Vorlix/model/DeskAudio.h"

#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <algorithm>

namespace vorlix {

using namespace vorlix::audio;

namespace {

// min(b, x) then max(a, ·).
double clamp(double value, double low, double high) {
    // A NaN comes out as `high`: std::min(high, NaN) returns high because NaN compares false, and
    // max(low, high) keeps it.
    return std::max(low, std::min(high, value));
}
// The float overload keeps panFromStereo's result a float without a round trip through double.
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
    // A global gain of 0 dB with every band at 0 dB starts the tone at unity; apply() later moves
    // the gains within their clamps.
    tone.setGlobalGain(0.0f);
    for (int band = 0; band < 3; ++band) {
        tone.setFilterType(band, bands[band].type);
        tone.setFrequency(band, bands[band].frequency);
        tone.setBandwidth(band, bands[band].bandwidth);
        tone.setGain(band, 0.0f);
        // Bypass is cleared so that the gains apply() sets later take effect on each band.
        tone.setBypass(band, false);
    }
}

// A 0...1 stereo position as a balance: 0 full left, 0.5 centre, 1 full right.
float panFromStereo(double stereo) {
    // Maps 0...1 onto -1...1: a stereo value of 0.75 gives (0.25 × 2) = 0.5, and 1.2 gives 1.4,
    // clamped to 1.
    return clamp(static_cast<float>((stereo - 0.5) * 2.0), -1.0f, 1.0f);
}

} // namespace

// Holds only references and the desk's values; nothing touches the nodes until setUpEffects() or
// apply().
MixAndEffects::MixAndEffects(Desk desk, DeskAudio& audio, DeskClock& clock)
    : desk_(desk), audio_(audio), clock_(clock) {}

MixAndEffects::~MixAndEffects() = default;

// Reads the nodes without asking isBuilt(), unlike apply(), so it belongs after the graph is
// built.
void MixAndEffects::setUpEffects() {
    const DeskNodes& nodes = audio_.nodes();
    nodes.reverb->unit().loadFactoryPreset(ReverbUnit::Preset::LargeHall);
    // Every wet mix starts at 0, so the rack is silent until apply() scales the desk's mixes to
    // percent.
    nodes.reverb->unit().setWetDryMix(0.0f);

    nodes.delay->unit().setDelayTime(0.3);
    // The 40 here is the percent form of the 0.4 that resetEffects() restores.
    nodes.delay->unit().setFeedback(40.0f);
    nodes.delay->unit().setWetDryMix(0.0f);

    EqUnit& lowPass = nodes.filter->unit();
    lowPass.setFilterType(0, EqUnit::FilterType::LowPass);
    // 20000 Hz is the cutoff apply() gives a filterCutoff of 1.0, so the filter starts fully open.
    lowPass.setFrequency(0, 20000.0f);
    lowPass.setGain(0, 1.0f);
    lowPass.setBypass(0, false);

    nodes.distortion->unit().setWetDryMix(0.0f);
    nodes.distortion->unit().setPreGain(-6.0f);

    setUpThreeBandTone(nodes.masterToneEQ->unit(), {{EqUnit::FilterType::LowShelf, 120.0f, 0.7f},
                                                    {EqUnit::FilterType::Parametric, 2600.0f, 1.35f},
                                                    {EqUnit::FilterType::HighShelf, 9000.0f, 0.7f}});

    setUpVoiceBusEffects();
}

void MixAndEffects::setUpVoiceBusEffects() {
    const DeskNodes& nodes = audio_.nodes();
    setUpThreeBandTone(nodes.voiceToneEQ->unit(), {{EqUnit::FilterType::LowShelf, 220.0f, 0.88f},
                                                   {EqUnit::FilterType::Parametric, 1350.0f, 1.15f},
                                                   {EqUnit::FilterType::HighShelf, 7200.0f, 0.82f}});
    // The pre-gain and wet mix come after the preset, so they are the last values written to the
    // unit.
    nodes.voiceDistortion->unit().loadFactoryPreset(DistortionUnit::Preset::MultiBrokenSpeaker);
    nodes.voiceDistortion->unit().setPreGain(-14.0f);
    nodes.voiceDistortion->unit().setWetDryMix(0.0f);
    // Neutral pitch and rate until apply() sets the voice morph.
    nodes.voiceTimePitch->setPitch(0.0f);
    nodes.voiceTimePitch->setRate(1.0f);
}

// With throttleSeconds at 0.048, requests at 0, 20 and 40 ms give a single apply() at about 88 ms.
void MixAndEffects::requestThrottledApply() {
    // Trailing debounce: each request replaces the pending one.
    if (!throttleTask_) {
        // Made once and reused; it is owned here, so the timer and its callback, which captures
        // this, go away with the object.
        throttleTask_ = clock_.makeTimer();
    }
    throttleTask_->stop();
    throttleTask_->start(intervalOfSeconds(throttleSeconds), false, [this] { apply(); });
}

void MixAndEffects::cancelThrottledApply() {
    // Destroys the timer with its pending callback; the next request makes a new one.
    throttleTask_.reset();
}

void MixAndEffects::apply() {
    if (!audio_.isBuilt()) {
        // Before the graph exists the values stay only in the desk; a later apply() carries them
        // over.
        return;
    }
    const DeskNodes& nodes = audio_.nodes();
    const Desk& m = desk_;
    nodes.padsMixer->setPan(panFromStereo(m.stereoPads));
    nodes.padsMixer->setVolume(static_cast<float>(clamp(m.padsBusLevel.get(), 0.0, 1.25)));
    nodes.importMixer->setPan(panFromStereo(m.stereoImport));
    // The import bus stays at unity; its level is set on the player, without a clamp.
    nodes.importMixer->setVolume(1.0f);
    nodes.importPlayer->setVolume(static_cast<float>(m.importVolume.get()));
    nodes.importTimePitch->setRate(static_cast<float>(m.importRate.get()));
    // A pitchShift of 0.5 gives 1200 cents; unlike the voice pitch, it is not clamped.
    nodes.importTimePitch->setPitch(static_cast<float>(m.pitchShift * 2400.0));
    nodes.mainMixer->setVolume(static_cast<float>(m.masterVolume.get()));
    // Clamped to 0...postFXGainCeiling: a postFXGain of 1.8 is applied as 1.5.
    nodes.effectsMixer->setVolume(static_cast<float>(clamp(m.postFXGain.get(), 0.0, postFXGainCeiling)));
    // The desk's 0...1 mixes become the units' percent: a reverbMix of 0.25 gives 25.
    nodes.reverb->unit().setWetDryMix(static_cast<float>(m.reverbMix * 100.0));
    nodes.delay->unit().setWetDryMix(static_cast<float>(m.delayMix * 100.0));
    nodes.delay->unit().setDelayTime(m.delayTime);
    nodes.delay->unit().setFeedback(static_cast<float>(m.delayFeedback * 100.0));
    // The cutoff is a fraction of 20 kHz: 0.92 gives 18400 Hz.
    nodes.filter->unit().setFrequency(0, static_cast<float>(m.filterCutoff * 20000.0));
    nodes.distortion->unit().setWetDryMix(static_cast<float>(m.distortionMix * 100.0));
    EqUnit& tone = nodes.masterToneEQ->unit();
    tone.setGlobalGain(static_cast<float>(clamp(m.masterToneLiftDB.get(), -6.0, 6.0)));
    tone.setGain(0, static_cast<float>(clamp(m.lowShelfGain.get(), -12.0, 12.0)));
    tone.setGain(1, static_cast<float>(clamp(m.midPresenceDB.get(), -12.0, 12.0)));
    tone.setGain(2, static_cast<float>(clamp(m.highShelfGain.get(), -12.0, 12.0)));
    nodes.voiceBusMixer->setVolume(static_cast<float>(clamp(m.voice.voiceBusLevel.get(), 0.0, 1.35)));
    nodes.voiceTimePitch->setPitch(
        static_cast<float>(clamp(m.voice.voiceMorphPitchCents.get(), -2400.0, 2400.0)));
    nodes.voiceTimePitch->setRate(static_cast<float>(clamp(m.voice.voiceMorphRate.get(), 0.5, 1.35)));
    EqUnit& voiceTone = nodes.voiceToneEQ->unit();
    voiceTone.setGain(0, static_cast<float>(clamp(m.voice.voiceWarmDB.get(), -10.0, 10.0)));
    // The voice bands have their own ranges: the horn band may lift to 12 dB, the air band cut to
    // -12 dB.
    voiceTone.setGain(1, static_cast<float>(clamp(m.voice.voiceHornDB.get(), -10.0, 12.0)));
    voiceTone.setGain(2, static_cast<float>(clamp(m.voice.voiceDryAirDB.get(), -12.0, 10.0)));
    nodes.voiceDistortion->unit().setWetDryMix(
        static_cast<float>(clamp(m.voice.voiceBoldDrive.get(), 0.0, 1.0) * 48.0));
}

// Restores the rack, tone and voice values; stereo positions, master volume and import volume keep
// their values.
void MixAndEffects::resetEffects() {
    Desk& m = desk_;
    m.reverbMix = 0.0;
    m.delayMix = 0.0;
    m.delayTime = 0.3;
    m.delayFeedback = 0.4;
    m.filterCutoff = 1.0;
    m.distortionMix = 0.0;
    m.pitchShift = 0.0;
    m.importRate = 1.0;
    m.masterToneLiftDB = 0.0;
    m.lowShelfGain = 0.0;
    m.midPresenceDB = 0.0;
    m.highShelfGain = 0.0;
    m.postFXGain = 1.0;
    m.padsBusLevel = 1.0;
    m.voice.voiceWarmDB = 2.5;
    m.voice.voiceHornDB = 2.0;
    m.voice.voiceDryAirDB = -1.0;
    m.voice.voiceBoldDrive = 0.28;
    m.voice.voiceBusLevel = 1.05;
    m.voice.voiceMorphPitchCents = 0.0;
    m.voice.voiceMorphRate = 1.0;
    // A text value that apply() does not read.
    m.voice.voiceSayVoiceTag = QStringLiteral("auto");
    // Applied at once rather than debounced, so the nodes follow the reset immediately.
    apply();
}

// Raises some values to floors and caps others while keeping the user's values in between: a
// postFXGain of 0.9 becomes 1.08, one of 1.4 becomes 1.35, and a reverbMix of 0.05 stays.
void MixAndEffects::applyBoldCommandPreset() {
    Desk& m = desk_;
    m.postFXGain = std::min(1.35, std::max(m.postFXGain.get(), 1.08));
    m.masterToneLiftDB = std::max(m.masterToneLiftDB.get(), 2.2);
    m.lowShelfGain = std::max(m.lowShelfGain.get(), 2.5);
    m.midPresenceDB = std::max(m.midPresenceDB.get(), 4.5);
    m.highShelfGain = std::max(m.highShelfGain.get(), 2.0);
    // A distortionMix of 0.5 comes down to 0.22, one of 0.03 rises to 0.07.
    m.distortionMix = std::min(0.22, std::max(m.distortionMix.get(), 0.07));
    m.filterCutoff = std::max(m.filterCutoff.get(), 0.92);
    m.reverbMix = std::min(m.reverbMix.get(), 0.08);
    m.padsBusLevel = std::min(1.2, std::max(m.padsBusLevel.get(), 1.0));
    apply();
}

} // namespace vorlix
