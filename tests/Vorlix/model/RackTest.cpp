// The effects rack as the performer meets it: what each control does to the nodes and
// when, the two one-shot operations on the whole rack, and what the rack does to the
// sound, rendered through the real graph.
#include "Vorlix/support/DeskPlayback.h"
#include "Vorlix/support/ModelFixture.h"
#include "support/TestSupport.h"

#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlix;
using vorlix::test::decibels;
using vorlix::test::ModelFixture;

namespace {

using Nodes = const DeskNodes&;

// One hooked control as a row: `set` writes a value onto the model, `read` pulls the node setting
// that value should map to, and `expected` is what the node must show once the pause has passed.
struct Control {
    const char* name;
    std::function<void(VorlixViewModel&)> set;
    std::function<float(Nodes)> read;
    float expected;
};

// Each of the 25 values with a change hook, a value away from its start, and the
// node setting that value maps to.
std::vector<Control> hookedControls() {
    // Several rows show the mapping by their numbers. Pans map 0…1 onto −1…1, so stereoPads 0.2
    // gives 0.2·2−1 = −0.6. Wet/dry mixes and feedback are scaled by 100, so reverbMix 0.45 gives
    // 45. filterCutoff is scaled by 20000, so 0.3 gives 6000 Hz. pitchShift 0.25 gives 600 cents.
    // voiceBoldDrive is scaled by 48, so 0.75 gives 36. Every other row reaches its node
    // unchanged.
    return {
        {"stereoPads", [](auto& m) { m.stereoPads = 0.2; }, [](Nodes n) { return n.padsMixer->pan(); },
         -0.6f},
        {"stereoImport", [](auto& m) { m.stereoImport = 0.9; }, [](Nodes n) { return n.importMixer->pan(); },
         0.8f},
        {"masterVolume", [](auto& m) { m.masterVolume = 0.7; }, [](Nodes n) { return n.mainMixer->volume(); },
         0.7f},
        {"padsBusLevel", [](auto& m) { m.padsBusLevel = 0.6; }, [](Nodes n) { return n.padsMixer->volume(); },
         0.6f},
        {"postFXGain", [](auto& m) { m.postFXGain = 1.2; }, [](Nodes n) { return n.effectsMixer->volume(); },
         1.2f},
        {"reverbMix", [](auto& m) { m.reverbMix = 0.45; },
         [](Nodes n) { return n.reverb->unit().wetDryMix(); }, 45.0f},
        {"delayMix", [](auto& m) { m.delayMix = 0.25; }, [](Nodes n) { return n.delay->unit().wetDryMix(); },
         25.0f},
        {"delayTime", [](auto& m) { m.delayTime = 0.8; },
         [](Nodes n) { return static_cast<float>(n.delay->unit().delayTime()); }, 0.8f},
        {"delayFeedback", [](auto& m) { m.delayFeedback = 0.55; },
         [](Nodes n) { return n.delay->unit().feedback(); }, 55.0f},
        {"filterCutoff", [](auto& m) { m.filterCutoff = 0.3; },
         [](Nodes n) { return n.filter->unit().frequency(0); }, 6000.0f},
        {"distortionMix", [](auto& m) { m.distortionMix = 0.6; },
         [](Nodes n) { return n.distortion->unit().wetDryMix(); }, 60.0f},
        {"pitchShift", [](auto& m) { m.pitchShift = 0.25; },
         [](Nodes n) { return n.importTimePitch->pitch(); }, 600.0f},
        {"masterToneLiftDB", [](auto& m) { m.masterToneLiftDB = -2.5; },
         [](Nodes n) { return n.masterToneEQ->unit().globalGain(); }, -2.5f},
        {"lowShelfGain", [](auto& m) { m.lowShelfGain = 5.0; },
         [](Nodes n) { return n.masterToneEQ->unit().gain(0); }, 5.0f},
        {"midPresenceDB", [](auto& m) { m.midPresenceDB = -4.0; },
         [](Nodes n) { return n.masterToneEQ->unit().gain(1); }, -4.0f},
        {"highShelfGain", [](auto& m) { m.highShelfGain = 7.0; },
         [](Nodes n) { return n.masterToneEQ->unit().gain(2); }, 7.0f},
        {"importVolume", [](auto& m) { m.importVolume = 0.3; },
         [](Nodes n) { return n.importPlayer->volume(); }, 0.3f},
        {"importRate", [](auto& m) { m.importRate = 0.75; },
         [](Nodes n) { return n.importTimePitch->rate(); }, 0.75f},
        {"voiceBusLevel", [](auto& m) { m.voiceBusLevel = 0.5; },
         [](Nodes n) { return n.voiceBusMixer->volume(); }, 0.5f},
        {"voiceWarmDB", [](auto& m) { m.voiceWarmDB = -3.0; },
         [](Nodes n) { return n.voiceToneEQ->unit().gain(0); }, -3.0f},
        {"voiceHornDB", [](auto& m) { m.voiceHornDB = 6.0; },
         [](Nodes n) { return n.voiceToneEQ->unit().gain(1); }, 6.0f},
        {"voiceDryAirDB", [](auto& m) { m.voiceDryAirDB = 4.0; },
         [](Nodes n) { return n.voiceToneEQ->unit().gain(2); }, 4.0f},
        {"voiceBoldDrive", [](auto& m) { m.voiceBoldDrive = 0.75; },
         [](Nodes n) { return n.voiceDistortion->unit().wetDryMix(); }, 36.0f},
        {"voiceMorphPitchCents", [](auto& m) { m.voiceMorphPitchCents = -700.0; },
         [](Nodes n) { return n.voiceTimePitch->pitch(); }, -700.0f},
        {"voiceMorphRate", [](auto& m) { m.voiceMorphRate = 1.2; },
         [](Nodes n) { return n.voiceTimePitch->rate(); }, 1.2f},
    };
}

} // namespace

// The controls are set one after another on the same model, so earlier values stay in place. Each
// check reads only its own node, and each chosen value must differ from that node's starting
// setting by more than 1e-3, or the first expectation would fail.
TEST(RackControls, EachValueReachesItsNode48MillisecondsAfterItChanges) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    for (const Control& control : hookedControls()) {
        control.set(model);
        // After 47 ms on the fixture's clock, the node must still hold its old setting.
        desk.clock->advance(0.047);
        EXPECT_GT(std::fabs(control.read(model.audioNodes()) - control.expected), 1e-3)
            << control.name << " reached its node before the pause";
        // Two more milliseconds, 49 in all, take the change past the pause, so the node must now
        // match within 1e-4.
        desk.clock->advance(0.002);
        EXPECT_NEAR(control.read(model.audioNodes()), control.expected, 1e-4) << control.name;
    }
}

// applyMixLevels pushes the values to the nodes at once, so no clock advance is needed. The clamp
// applies only on the way to the node, while the published value keeps what was set.
TEST(RackControls, EveryClampHoldsAtBothEnds) {
    // Setting a member to `below` must put `low` on its node, and setting it to `above` must put
    // `high`. `member` is a pointer to a member, so one loop covers every control.
    struct Clamp {
        const char* name;
        Published<double> VorlixViewModel::*member;
        std::function<float(Nodes)> read;
        double below, low, above, high;
    };
    using M = VorlixViewModel;
    // Some ranges are not symmetric. voiceHornDB runs from −10 to 12 and voiceDryAirDB from −12 to
    // 10. voiceMorphRate keeps 0.5…1.35. voiceBoldDrive is clamped to 0…1 before its ×48 scaling,
    // so 2.0 reaches the unit as 48.
    const Clamp clamps[] = {
        {"stereoPads", &M::stereoPads, [](Nodes n) { return n.padsMixer->pan(); }, -1.0, -1.0, 2.0, 1.0},
        {"stereoImport", &M::stereoImport, [](Nodes n) { return n.importMixer->pan(); }, -1.0, -1.0, 2.0,
         1.0},
        {"padsBusLevel", &M::padsBusLevel, [](Nodes n) { return n.padsMixer->volume(); }, -0.5, 0.0, 2.0,
         1.25},
        {"postFXGain", &M::postFXGain, [](Nodes n) { return n.effectsMixer->volume(); }, -1.0, 0.0, 3.0, 1.5},
        {"masterToneLiftDB", &M::masterToneLiftDB,
         [](Nodes n) { return n.masterToneEQ->unit().globalGain(); }, -9.0, -6.0, 9.0, 6.0},
        {"lowShelfGain", &M::lowShelfGain, [](Nodes n) { return n.masterToneEQ->unit().gain(0); }, -20.0,
         -12.0, 20.0, 12.0},
        {"midPresenceDB", &M::midPresenceDB, [](Nodes n) { return n.masterToneEQ->unit().gain(1); }, -20.0,
         -12.0, 20.0, 12.0},
        {"highShelfGain", &M::highShelfGain, [](Nodes n) { return n.masterToneEQ->unit().gain(2); }, -20.0,
         -12.0, 20.0, 12.0},
        {"voiceBusLevel", &M::voiceBusLevel, [](Nodes n) { return n.voiceBusMixer->volume(); }, -1.0, 0.0,
         2.0, 1.35},
        {"voiceMorphPitchCents", &M::voiceMorphPitchCents, [](Nodes n) { return n.voiceTimePitch->pitch(); },
         -3000.0, -2400.0, 3000.0, 2400.0},
        {"voiceMorphRate", &M::voiceMorphRate, [](Nodes n) { return n.voiceTimePitch->rate(); }, 0.1, 0.5,
         2.0, 1.35},
        {"voiceWarmDB", &M::voiceWarmDB, [](Nodes n) { return n.voiceToneEQ->unit().gain(0); }, -20.0, -10.0,
         20.0, 10.0},
        {"voiceHornDB", &M::voiceHornDB, [](Nodes n) { return n.voiceToneEQ->unit().gain(1); }, -20.0, -10.0,
         20.0, 12.0},
        {"voiceDryAirDB", &M::voiceDryAirDB, [](Nodes n) { return n.voiceToneEQ->unit().gain(2); }, -20.0,
         -12.0, 20.0, 10.0},
        {"voiceBoldDrive", &M::voiceBoldDrive, [](Nodes n) { return n.voiceDistortion->unit().wetDryMix(); },
         -1.0, 0.0, 2.0, 48.0},
    };
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    for (const Clamp& clamp : clamps) {
        // The value is assigned through the pointer to member, so it goes through the Published
        // value as any other write would.
        model.*clamp.member = clamp.below;
        model.applyMixLevels();
        EXPECT_NEAR(clamp.read(model.audioNodes()), clamp.low, 1e-4) << clamp.name << " below its range";
        model.*clamp.member = clamp.above;
        model.applyMixLevels();
        EXPECT_NEAR(clamp.read(model.audioNodes()), clamp.high, 1e-4) << clamp.name << " above its range";
        // Exact equality holds here because the out-of-range value is stored untouched.
        EXPECT_EQ((model.*clamp.member).get(), clamp.above) << clamp.name << " keeps what was set";
    }
}

namespace {

// The nine values the Bold PA preset looks at, in its order.
struct Rack {
    // These fields are listed in the same order that setRack, expectRack and expectRackOnNodes
    // walk them.
    double postFXGain, masterToneLiftDB, lowShelfGain, midPresenceDB, highShelfGain, distortionMix,
        filterCutoff, reverbMix, padsBusLevel;
};

// Plain published writes like these would reach the nodes only after the pause. The preset test
// therefore checks that the preset itself pushes its result at once.
void setRack(VorlixViewModel& model, const Rack& rack) {
    model.postFXGain = rack.postFXGain;
    model.masterToneLiftDB = rack.masterToneLiftDB;
    model.lowShelfGain = rack.lowShelfGain;
    model.midPresenceDB = rack.midPresenceDB;
    model.highShelfGain = rack.highShelfGain;
    model.distortionMix = rack.distortionMix;
    model.filterCutoff = rack.filterCutoff;
    model.reverbMix = rack.reverbMix;
    model.padsBusLevel = rack.padsBusLevel;
}

// This compares only the model's published values. What the nodes show is checked separately in
// expectRackOnNodes.
void expectRack(const VorlixViewModel& model, const Rack& rack) {
    EXPECT_DOUBLE_EQ(model.postFXGain, rack.postFXGain);
    EXPECT_DOUBLE_EQ(model.masterToneLiftDB, rack.masterToneLiftDB);
    EXPECT_DOUBLE_EQ(model.lowShelfGain, rack.lowShelfGain);
    EXPECT_DOUBLE_EQ(model.midPresenceDB, rack.midPresenceDB);
    EXPECT_DOUBLE_EQ(model.highShelfGain, rack.highShelfGain);
    EXPECT_DOUBLE_EQ(model.distortionMix, rack.distortionMix);
    EXPECT_DOUBLE_EQ(model.filterCutoff, rack.filterCutoff);
    EXPECT_DOUBLE_EQ(model.reverbMix, rack.reverbMix);
    EXPECT_DOUBLE_EQ(model.padsBusLevel, rack.padsBusLevel);
}

// What the nodes must show for a rack, the pads bus and tone within their clamps.
void expectRackOnNodes(Nodes n, const Rack& rack) {
    // Only postFXGain is passed through its clamp here, capped at 1.5. Every other field is
    // compared as given, so callers must pass values already inside their ranges; for example,
    // padsBusLevel must stay at or under 1.25.
    EXPECT_NEAR(n.effectsMixer->volume(), std::min(rack.postFXGain, 1.5), 1e-5);
    EXPECT_NEAR(n.masterToneEQ->unit().globalGain(), rack.masterToneLiftDB, 1e-5);
    EXPECT_NEAR(n.masterToneEQ->unit().gain(0), rack.lowShelfGain, 1e-5);
    EXPECT_NEAR(n.masterToneEQ->unit().gain(1), rack.midPresenceDB, 1e-5);
    EXPECT_NEAR(n.masterToneEQ->unit().gain(2), rack.highShelfGain, 1e-5);
    // The scalings match the hooked controls: the distortion and reverb mixes are multiplied by
    // 100, and the cutoff fraction by 20000 Hz.
    EXPECT_NEAR(n.distortion->unit().wetDryMix(), rack.distortionMix * 100.0, 1e-4);
    EXPECT_NEAR(n.filter->unit().frequency(0), rack.filterCutoff * 20000.0, 1e-2);
    EXPECT_NEAR(n.reverb->unit().wetDryMix(), rack.reverbMix * 100.0, 1e-4);
    EXPECT_NEAR(n.padsMixer->volume(), rack.padsBusLevel, 1e-5);
}

} // namespace

// Each case builds a fresh desk, so nothing carries over from one case to the next.
TEST(RackPresets, BoldPaLiftsWhatIsWeakCapsWhatIsTooMuchAndSoundsAtOnce) {
    struct Case {
        const char* name;
        std::optional<Rack> before; // none: the desk as it starts
        Rack after;
    };
    // The cases show floors and caps at work. postFXGain is lifted from 0.5 to 1.08 and capped
    // from 1.5 to 1.35. lowShelfGain is lifted from 1.0 to 2.5, highShelfGain from −3 to 2, and
    // filterCutoff from 0.5 to 0.92. distortionMix is brought down from 0.4 to 0.22, reverbMix
    // from 0.5 to 0.08, and padsBusLevel from 1.3 to 1.2. Values already between their floor and
    // cap are kept, such as midPresenceDB at 6 or 11.
    const Case cases[] = {
        {"from the start", std::nullopt, {1.08, 2.2, 2.5, 4.5, 2.0, 0.07, 1.0, 0.0, 1.0}},
        {"weak values are lifted, stronger ones kept",
         Rack{0.5, 3.0, 1.0, 6.0, -3.0, 0.1, 0.5, 0.04, 0.5},
         {1.08, 3.0, 2.5, 6.0, 2.0, 0.1, 0.92, 0.04, 1.0}},
        {"too much is brought down",
         Rack{1.5, 5.0, 9.0, 11.0, 8.0, 0.4, 0.95, 0.5, 1.3},
         {1.35, 5.0, 9.0, 11.0, 8.0, 0.22, 0.95, 0.08, 1.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture desk;
        VorlixViewModel& model = *desk.model;
        model.prepareAudioEngineIfNeeded();
        // With no `before`, the preset meets the desk's starting values. That case shows, for
        // example, distortionMix going from 0 to 0.07.
        if (c.before) {
            setRack(model, *c.before);
        }
        // What the preset leaves alone.
        model.stereoPads = 0.3;
        model.stereoImport = 0.7;
        model.masterVolume = 0.6;
        model.delayMix = 0.2;
        model.delayTime = 0.5;
        model.delayFeedback = 0.6;
        model.pitchShift = 0.1;
        model.importVolume = 0.4;
        model.importRate = 1.1;
        // The nine unrelated controls are set just before the preset, so any value it touched by
        // mistake would show up as a change.
        model.applyBoldCommandMixPreset();
        expectRack(model, c.after);
        expectRackOnNodes(model.audioNodes(), c.after); // at once, not after the pause
        // Exact comparisons fit here because these values pass through no clamp or preset rule.
        EXPECT_EQ(model.stereoPads, 0.3);
        EXPECT_EQ(model.stereoImport, 0.7);
        EXPECT_EQ(model.masterVolume, 0.6);
        EXPECT_EQ(model.delayMix, 0.2);
        EXPECT_EQ(model.delayTime, 0.5);
        EXPECT_EQ(model.delayFeedback, 0.6);
        EXPECT_EQ(model.pitchShift, 0.1);
        EXPECT_EQ(model.importVolume, 0.4);
        EXPECT_EQ(model.importRate, 1.1);
        // A second press changes nothing.
        model.applyBoldCommandMixPreset();
        // Every value now sits between its floor and its cap, so a second pass finds nothing to
        // lift or bring down.
        expectRack(model, c.after);
    }
}

// Every value in `reset` is moved off its start and must come back to `initial`. Every value in
// `kept` is moved too, and must keep `changed`. Among the voice settings, only the voice tag is
// expected to return to "auto".
TEST(RackPresets, ResetReturnsTheRackToItsStartAndKeepsTheLevelsAndTheVoiceDrop) {
    struct Value {
        const char* name;
        Published<double> VorlixViewModel::*member;
        double changed;
        double initial;
    };
    using M = VorlixViewModel;
    const Value reset[] = {
        {"reverbMix", &M::reverbMix, 0.7, 0.0},
        {"delayMix", &M::delayMix, 0.6, 0.0},
        {"delayTime", &M::delayTime, 1.1, 0.3},
        {"delayFeedback", &M::delayFeedback, 0.9, 0.4},
        {"filterCutoff", &M::filterCutoff, 0.2, 1.0},
        {"distortionMix", &M::distortionMix, 0.5, 0.0},
        {"pitchShift", &M::pitchShift, -0.4, 0.0},
        {"importRate", &M::importRate, 1.3, 1.0},
        {"masterToneLiftDB", &M::masterToneLiftDB, 4.0, 0.0},
        {"lowShelfGain", &M::lowShelfGain, -6.0, 0.0},
        {"midPresenceDB", &M::midPresenceDB, 8.0, 0.0},
        {"highShelfGain", &M::highShelfGain, -9.0, 0.0},
        {"postFXGain", &M::postFXGain, 0.4, 1.0},
        {"padsBusLevel", &M::padsBusLevel, 0.3, 1.0},
        {"voiceWarmDB", &M::voiceWarmDB, -5.0, 2.5},
        {"voiceHornDB", &M::voiceHornDB, 9.0, 2.0},
        {"voiceDryAirDB", &M::voiceDryAirDB, 6.0, -1.0},
        {"voiceBoldDrive", &M::voiceBoldDrive, 0.9, 0.28},
        {"voiceBusLevel", &M::voiceBusLevel, 0.4, 1.05},
        {"voiceMorphPitchCents", &M::voiceMorphPitchCents, 900.0, 0.0},
        {"voiceMorphRate", &M::voiceMorphRate, 0.6, 1.0},
    };
    const Value kept[] = {
        {"stereoPads", &M::stereoPads, 0.2, 0.5},     {"stereoImport", &M::stereoImport, 0.8, 0.5},
        {"masterVolume", &M::masterVolume, 0.5, 0.9}, {"importVolume", &M::importVolume, 0.3, 0.85},
        {"deckBBlend", &M::deckBBlend, 0.2, 0.65},
    };
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    model.prepareAudioEngineIfNeeded();
    for (const Value& value : reset) {
        model.*value.member = value.changed;
    }
    for (const Value& value : kept) {
        model.*value.member = value.changed;
    }
    // The voice tag, the spoken preset, the profile and the desk routing are set so the test can
    // check which of them the reset leaves alone.
    model.voiceSayVoiceTag = QStringLiteral("Tom");
    model.speakPreset(4);
    model.voiceProfile = VorlVoiceProfile::drill;
    model.voiceRouteThroughDesk = false;
    // 50 ms passes the 48 ms pause, so the changed values have already reached the nodes.
    // Restoring them at reset is then a real change on each node.
    desk.clock->advance(0.05);

    // The reset must bring the nodes back immediately, without waiting for the clock.
    model.resetEffects();
    for (const Value& value : reset) {
        EXPECT_EQ((model.*value.member).get(), value.initial) << value.name;
    }
    for (const Value& value : kept) {
        EXPECT_EQ((model.*value.member).get(), value.changed) << value.name << " was kept";
    }
    EXPECT_EQ(model.voiceSayVoiceTag.get(), QStringLiteral("auto"));
    // The phrase from speakPreset(4) must still be in place after the reset.
    EXPECT_EQ(model.voicePhrase.get(), VorlixViewModel::voicePresets()[4]);
    EXPECT_EQ(model.voiceProfile.get(), VorlVoiceProfile::drill);
    EXPECT_FALSE(model.voiceRouteThroughDesk);

    // The nodes follow at once.
    const DeskNodes& n = model.audioNodes();
    // These are the starting values in Rack order. A filterCutoff of 1.0 checks the filter at
    // 20000 Hz.
    expectRackOnNodes(n, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0});
    EXPECT_FLOAT_EQ(n.delay->unit().wetDryMix(), 0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(n.delay->unit().delayTime()), 0.3f);
    EXPECT_FLOAT_EQ(n.delay->unit().feedback(), 40.0f);
    EXPECT_FLOAT_EQ(n.importTimePitch->rate(), 1.0f);
    EXPECT_FLOAT_EQ(n.importTimePitch->pitch(), 0.0f);
    EXPECT_FLOAT_EQ(n.voiceToneEQ->unit().gain(0), 2.5f);
    EXPECT_FLOAT_EQ(n.voiceToneEQ->unit().gain(1), 2.0f);
    EXPECT_FLOAT_EQ(n.voiceToneEQ->unit().gain(2), -1.0f);
    // The reset voiceBoldDrive of 0.28 maps to a wet/dry mix of 0.28 · 48 = 13.44 on the voice
    // distortion.
    EXPECT_NEAR(n.voiceDistortion->unit().wetDryMix(), 0.28f * 48.0f, 1e-4);
    EXPECT_FLOAT_EQ(n.voiceBusMixer->volume(), 1.05f);
    EXPECT_FLOAT_EQ(n.voiceTimePitch->rate(), 1.0f);
    EXPECT_FLOAT_EQ(n.voiceTimePitch->pitch(), 0.0f);
    // The kept values still show on their nodes: masterVolume 0.5 on the main mixer, and
    // stereoPads 0.2 as a pan of 0.2·2−1 = −0.6.
    EXPECT_FLOAT_EQ(n.mainMixer->volume(), 0.5f);
    EXPECT_FLOAT_EQ(n.padsMixer->pan(), -0.6f);
    // And once more after the pause, over anything set in between.
    n.reverb->unit().setWetDryMix(77.0f);
    // The clock has not moved since the reset, so 49 ms is counted from the reset and carries it
    // past the pause.
    desk.clock->advance(0.049);
    EXPECT_FLOAT_EQ(n.reverb->unit().wetDryMix(), 0.0f);
}

// --- the rack heard ---

namespace {

// A desk playing one library track of steady tones at full track volume, nothing else.
struct TonesDesk : ModelFixture {
    // The constructor prepares the engine first, then writes the tones as a float WAV into the
    // temporary directory. It adds that file to the library, sets its volume to 1.0 and starts it,
    // so the output holds those tones only.
    explicit TonesDesk(const std::vector<double>& frequencies, float amplitude) {
        test::spinEventLoop(10); // the restore's turn
        model->prepareAudioEngineIfNeeded();
        const QString path = files.filePath(QStringLiteral("tones.wav"));
        EXPECT_TRUE(
            test::writeWav(path, test::makeTones(frequencies, amplitude), test::WavSampleFormat::Float32));
        const QUuid id = test::addLibraryTrack(*model, path);
        model->setTrackVolume(id, 1.0);
        EXPECT_TRUE(test::startTrack(*model, id));
    }
    // The amplitude of each frequency in the output once the last change has settled.
    std::vector<double> measure(const std::vector<double>& frequencies) {
        // The first 8192 frames are thrown away so that a change just pushed to the nodes has
        // settled. Only the next 16384 frames, on channel 0, are measured.
        test::playDesk(*this, 8192);
        const audio::AudioBuffer out = test::playDesk(*this, 16384);
        std::vector<double> amplitudes;
        for (double frequency : frequencies) {
            amplitudes.push_back(test::toneAmplitude(out.channel(0), 16384, frequency));
        }
        return amplitudes;
    }
    // The directory holds the WAV file that the desk plays, so it lives as long as the desk.
    QTemporaryDir files;
};

} // namespace

// The default rack is measured once as a baseline. Each tone setting is then judged by its gain in
// dB against that baseline, probe by probe.
TEST(RackSound, TheMasterToneBandsSitAtTheirFrequenciesAndWidths) {
    // Probes: deep bass, the low shelf's corner, the presence band's centre and the
    // edges of its 1.35 octaves, the high shelf's corner and the top.
    const double presenceBelow = 2600.0 * std::pow(2.0, -1.35 / 2.0);
    // The presence band is centred at 2600 Hz and spans 1.35 octaves. Half of that span on each
    // side puts its edges near 1628 Hz and 4151 Hz, which are rounded to whole hertz before they
    // become probes.
    const double presenceAbove = 2600.0 * std::pow(2.0, 1.35 / 2.0);
    const std::vector<double> probes = {
        30.0, 120.0, std::round(presenceBelow), 2600.0, std::round(presenceAbove), 9000.0, 16000.0};
    // These names index both `probes` and the gain vectors, in the same order as the list above.
    enum { deep, lowCorner, belowPresence, presence, abovePresence, highCorner, top };
    // Seven tones at 0.04 each add up to at most 0.28 in amplitude.
    TonesDesk desk(probes, 0.04f);
    VorlixViewModel& model = *desk.model;
    const std::vector<double> flat = desk.measure(probes);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        // Each probe must arrive at more than half its written amplitude, so every later ratio is
        // taken against a real signal.
        ASSERT_GT(flat[i], 0.02) << probes[i] << " Hz does not reach the output";
    }
    // Gain in dB at each probe against the flat rack.
    const auto gains = [&] {
        model.applyMixLevels();
        const std::vector<double> amplitudes = desk.measure(probes);
        std::vector<double> result;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            result.push_back(decibels(amplitudes[i] / flat[i]));
        }
        model.lowShelfGain = 0.0;
        model.midPresenceDB = 0.0;
        model.highShelfGain = 0.0;
        model.masterToneLiftDB = 0.0;
        return result;
    };

    // A shelf gives half its gain at its corner frequency and the whole of it far beyond.
    model.lowShelfGain = 12.0;
    // With a low shelf of +12 dB, the 120 Hz corner should sit near +6 dB and 30 Hz beyond +10.5
    // dB. The presence centre and the high corner should stay within 0.3 dB of flat.
    std::vector<double> g = gains();
    EXPECT_NEAR(g[lowCorner], 6.0, 0.5);
    EXPECT_GT(g[deep], 10.5);
    EXPECT_NEAR(g[presence], 0.0, 0.3);
    EXPECT_NEAR(g[highCorner], 0.0, 0.3);

    model.lowShelfGain = -12.0;
    g = gains();
    EXPECT_NEAR(g[lowCorner], -6.0, 0.5);
    EXPECT_LT(g[deep], -10.5);

    // A band gives its whole gain at its centre and half of it at the ends of its width.
    model.midPresenceDB = 12.0;
    // With +12 dB of presence, the band's edge probes should each read about +6 dB. Their
    // near-equality shows the band is centred on 2600 Hz.
    g = gains();
    EXPECT_NEAR(g[presence], 12.0, 0.4);
    EXPECT_NEAR(g[belowPresence], 6.0, 0.8);
    EXPECT_NEAR(g[abovePresence], 6.0, 0.8);
    EXPECT_NEAR(g[belowPresence], g[abovePresence], 0.6) << "the band is not centred on its frequency";
    EXPECT_NEAR(g[deep], 0.0, 0.3);
    EXPECT_NEAR(g[lowCorner], 0.0, 0.3);

    model.highShelfGain = 12.0;
    g = gains();
    EXPECT_NEAR(g[highCorner], 6.0, 0.5);
    EXPECT_GT(g[top], 9.5);
    EXPECT_NEAR(g[lowCorner], 0.0, 0.3);
    EXPECT_NEAR(g[deep], 0.0, 0.3);

    // The lift raises everything alike, up to 6 dB.
    for (double lift : {3.0, 9.0}) {
        model.masterToneLiftDB = lift;
        g = gains();
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_NEAR(g[i], std::min(lift, 6.0), 0.1) << "lift " << lift << " at " << probes[i] << " Hz";
        }
    }
}

// A cutoff of 0.05 × 20000 puts the low-pass at 1 kHz. 120 Hz should pass within 1 dB, while 9000
// Hz should drop by more than 30 dB.
TEST(RackSound, TheLowPassCutsAboveItsFractionOf20Kilohertz) {
    const std::vector<double> probes = {120.0, 9000.0};
    TonesDesk desk(probes, 0.1f);
    VorlixViewModel& model = *desk.model;
    const std::vector<double> open = desk.measure(probes);
    model.filterCutoff = 0.05; // 1 kHz
    model.applyMixLevels();
    const std::vector<double> closed = desk.measure(probes);
    EXPECT_NEAR(decibels(closed[0] / open[0]), 0.0, 1.0);
    EXPECT_LT(decibels(closed[1] / open[1]), -30.0);
}

TEST(RackSound, TheDistortionDrivesItsShaperSixDecibelsDown) {
    // At full wet the rack's distortion is a distortion unit without a preset at −6 dB
    // pre-gain: the desk's output, less the master volume, is what such a unit makes of
    // the track.
    const double frequency = 200.0;
    const float amplitude = 0.5f;
    TonesDesk desk({frequency}, amplitude);
    VorlixViewModel& model = *desk.model;
    // A distortionMix of 1.0 is fully wet. The hooked controls show it scaled by 100 onto the
    // unit.
    model.distortionMix = 1.0;
    model.applyMixLevels();
    // The shaper is symmetric: odd harmonics only.
    const std::vector<double> harmonics = {frequency, 3 * frequency, 5 * frequency};
    const std::vector<double> heard = desk.measure(harmonics);

    // The reference unit is set up the way the test's opening comment describes the rack's
    // distortion at full wet: −6 dB pre-gain and 100 % wet.
    audio::DistortionUnit reference;
    reference.setPreGain(-6.0f);
    reference.setWetDryMix(100.0f);
    reference.prepare(44100.0, 512);
    audio::AudioBuffer tone = test::makeTones({frequency}, amplitude, 44100);
    test::processInBlocks(reference, tone);
    std::vector<double> expected;
    for (double harmonic : harmonics) {
        // The factor 0.9 is the desk's starting master volume. The reference is measured over
        // 16384 frames after skipping the first 16384.
        expected.push_back(0.9 * test::toneAmplitude(tone.channel(0) + 16384, 16384, harmonic));
    }
    // Without real third-harmonic content in the reference, the comparison below would pass even
    // on a clean signal.
    ASSERT_GT(expected[1], 0.01 * expected[0]) << "the reference does not distort";
    for (std::size_t i = 0; i < harmonics.size(); ++i) {
        EXPECT_NEAR(decibels(heard[i] / expected[i]), 0.0, 0.3) << harmonics[i] << " Hz";
    }
    // Dry, the same track stays clean.
    model.distortionMix = 0.0;
    model.applyMixLevels();
    const std::vector<double> dry = desk.measure(harmonics);
    // Dry, the fundamental should come out near 0.9 × 0.5 = 0.45, and the third harmonic should
    // sit more than 60 dB below it.
    EXPECT_NEAR(dry[0], 0.9 * amplitude, 0.01);
    EXPECT_LT(dry[1], 1e-3 * dry[0]);
}

TEST(RackSound, TheDelayRepeatsAfterItsTimeAtItsFeedback) {
    struct Case {
        double time, feedback;
    };
    // The desk's own delay time and feedback, then others set by the knobs.
    for (const Case& c : {Case{0.3, 0.4}, Case{0.5, 0.7}}) {
        SCOPED_TRACE(c.time);
        ModelFixture desk;
        VorlixViewModel& model = *desk.model;
        model.prepareAudioEngineIfNeeded();
        if (c.time != 0.3) {
            model.delayTime = c.time;
            model.delayFeedback = c.feedback;
        }
        // A mix of 0.5 makes the dry chop and the first repeat equally loud, which the ratio near
        // 1.0 relies on.
        model.delayMix = 0.5;
        model.applyMixLevels();
        // 2048 frames of silence are rendered before the pad is triggered.
        desk.render(2048);
        model.triggerPad(6, false); // the chop: 50 ms at 1400 Hz
        const audio::AudioBuffer out =
            desk.render(static_cast<audio::FrameCount>((2 * c.time + 0.2) * 44100));
        // The lambda returns the peak over 2205 frames, 50 ms, the length of the chop, starting at
        // the given time.
        const auto peakAround = [&](double seconds) {
            const auto from = static_cast<audio::FrameCount>(seconds * 44100);
            float peak = 0.0f;
            for (audio::FrameCount i = from; i < from + 2205; ++i) {
                peak = std::max(peak, std::fabs(out.channel(0)[i]));
            }
            return peak;
        };
        const float dry = peakAround(0.0);
        const float first = peakAround(c.time);
        const float second = peakAround(2 * c.time);
        EXPECT_LT(peakAround(c.time - 0.1), 0.01f * dry) << "something sounds before the first repeat";
        EXPECT_NEAR(first / dry, 1.0, 0.05); // half dry, half wet
        // Each repeat is fed back at the feedback level. With a feedback of 0.7, the second repeat
        // should peak at about 0.7 of the first.
        EXPECT_NEAR(second / first, c.feedback, 0.03);
        // The search starts 4410 frames, 0.1 s, into the output to skip past the dry chop. The
        // onset is the first sample above 5 % of the dry peak.
        const long onset = test::firstAbove(out.channel(0) + 4410, out.frameCount() - 4410, 0.05f * dry);
        // The 4410 skipped frames are added back before converting to seconds. For 0.3 s, an onset
        // near index 8820 gives (8820 + 4410) / 44100 = 0.3, within 2 ms.
        EXPECT_NEAR((onset + 4410) / 44100.0, c.time, 0.002);
    }
}
