// What a new desk shows and how its units are set before anyone touches a control.
// The expected values are the desk's definition, written out here on their own.
#include "Vorlix/support/ModelFixture.h"

#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlix;
using vorlix::test::ModelFixture;

namespace {

// One row of the defaults table: the member's name, streamed into the failure message so a failing
// row names itself, and a predicate that checks that member on a model.
struct Default {
    const char* member;
    std::function<bool(const VorlixViewModel&)> holds;
};

// Builds a row that compares the published value with `expected` by `==`. T is deduced from both
// the member pointer and `expected`, so the literal must have exactly the member's type. That is
// why rows spell out `qint64{0}`, `quint64{0}` or an empty `std::optional` instead of a bare 0; a
// mismatched literal fails to compile rather than converting.
template <typename T> Default equals(const char* name, Published<T> VorlixViewModel::*member, T expected) {
    // The member pointer and the expected value are captured by value, so each row keeps working
    // after this helper returns.
    return {name,
            [member, expected](const VorlixViewModel& model) { return (model.*member).get() == expected; }};
}

// Builds a row for a collection member whose start value is "no entries". It reaches `isEmpty()`
// through `Published`'s `->`, so it fits any collection type that has that method.
template <typename T> Default empty(const char* name, Published<T> VorlixViewModel::*member) {
    return {name, [member](const VorlixViewModel& model) { return (model.*member)->isEmpty(); }};
}

using M = VorlixViewModel;

} // namespace

// Checks every row once on a freshly built desk, then again after the audio graph is built, so a
// default that graph construction overwrote would fail in the second pass.
TEST(DeskDefaults, EveryPublishedValueStartsAtItsDefinedValue) {
    // One default-constructed QString serves as the expected value for every text member listed
    // with `none` below.
    const QString none;
    // Rows are grouped as the desk's sections are. `sequencerGrid` is expected as exactly 128
    // steps, all off, so a grid of another length also fails.
    const std::vector<Default> defaults = {
        // transport, cues, metronome
        equals("isPlaying", &M::isPlaying, false),
        equals("bpm", &M::bpm, 110.0),
        equals("playhead", &M::playhead, 0.0),
        empty("hotCues", &M::hotCues),
        equals("deckBBlend", &M::deckBBlend, 0.65),
        // voice drops and the voice bus
        equals("voicePhrase", &M::voicePhrase, QStringLiteral("Back to work — let's go.")),
        equals("voiceProfile", &M::voiceProfile, VorlVoiceProfile::commandPost),
        equals("voiceRouteThroughDesk", &M::voiceRouteThroughDesk, true),
        equals("voiceBusLevel", &M::voiceBusLevel, 1.05),
        equals("voiceWarmDB", &M::voiceWarmDB, 2.5),
        equals("voiceHornDB", &M::voiceHornDB, 2.0),
        equals("voiceDryAirDB", &M::voiceDryAirDB, -1.0),
        equals("voiceBoldDrive", &M::voiceBoldDrive, 0.28),
        equals("voiceMorphPitchCents", &M::voiceMorphPitchCents, 0.0),
        equals("voiceMorphRate", &M::voiceMorphRate, 1.0),
        equals("voiceSayVoiceTag", &M::voiceSayVoiceTag, QStringLiteral("auto")),
        // mix
        equals("stereoPads", &M::stereoPads, 0.5),
        equals("stereoImport", &M::stereoImport, 0.5),
        equals("masterVolume", &M::masterVolume, 0.9),
        equals("padsBusLevel", &M::padsBusLevel, 1.0),
        equals("postFXGain", &M::postFXGain, 1.0),
        // meters
        equals("meterPads", &M::meterPads, 0.0),
        equals("meterImport", &M::meterImport, 0.0),
        equals("meterMaster", &M::meterMaster, 0.0),
        equals("meterVoice", &M::meterVoice, 0.0),
        // keyboard
        equals("keyboardShortcutsEnabled", &M::keyboardShortcutsEnabled, true),
        equals("youtubeFocusTick", &M::youtubeFocusTick, qint64{0}),
        equals("keyboardTrainerRequested", &M::keyboardTrainerRequested, false),
        equals("tuningPulseTarget", &M::tuningPulseTarget, std::optional<M::TuningPulseTarget>()),
        equals("tuningPulseDirection", &M::tuningPulseDirection, qint64{0}),
        equals("tuningPulseGeneration", &M::tuningPulseGeneration, quint64{0}),
        equals("waveformKeyboardFXOn", &M::waveformKeyboardFXOn, false),
        equals("waveformKeyboardFXTitle", &M::waveformKeyboardFXTitle, none),
        equals("waveformKeyboardFXSubtitle", &M::waveformKeyboardFXSubtitle, none),
        equals("waveformKeyboardFXMeter", &M::waveformKeyboardFXMeter, 0.5),
        // library and its playback
        empty("importedTracks", &M::importedTracks),
        equals("selectedImportId", &M::selectedImportId, std::optional<QUuid>()),
        equals("importVolume", &M::importVolume, 0.85),
        equals("importRate", &M::importRate, 1.0),
        equals("importPlaying", &M::importPlaying, false),
        equals("currentTrackPosition", &M::currentTrackPosition, 0.0),
        equals("currentTrackDuration", &M::currentTrackDuration, 0.0),
        empty("playingTrackIds", &M::playingTrackIds),
        empty("pausedTrackIds", &M::pausedTrackIds),
        empty("trackVolumes", &M::trackVolumes),
        empty("trackPositions", &M::trackPositions),
        empty("trackDurations", &M::trackDurations),
        equals("playbackStatus", &M::playbackStatus, none),
        // effects rack
        equals("reverbMix", &M::reverbMix, 0.0),
        equals("delayMix", &M::delayMix, 0.0),
        equals("delayTime", &M::delayTime, 0.3),
        equals("delayFeedback", &M::delayFeedback, 0.4),
        equals("filterCutoff", &M::filterCutoff, 1.0),
        equals("distortionMix", &M::distortionMix, 0.0),
        equals("pitchShift", &M::pitchShift, 0.0),
        equals("masterToneLiftDB", &M::masterToneLiftDB, 0.0),
        equals("lowShelfGain", &M::lowShelfGain, 0.0),
        equals("midPresenceDB", &M::midPresenceDB, 0.0),
        equals("highShelfGain", &M::highShelfGain, 0.0),
        // system-audio capture
        equals("isCapturingSystemAudio", &M::isCapturingSystemAudio, false),
        equals("systemAudioVolume", &M::systemAudioVolume, 0.8),
        equals("showBlackHoleInstallAlert", &M::showBlackHoleInstallAlert, false),
        equals("blackHoleInstallStatus", &M::blackHoleInstallStatus, none),
        // sequencer
        equals("sequencerRunning", &M::sequencerRunning, false),
        equals("sequencerStep", &M::sequencerStep, 0),
        equals("sequencerGrid", &M::sequencerGrid, std::vector<bool>(128, false)),
        // chassis-slap trigger
        equals("chassisSlapEnabled", &M::chassisSlapEnabled, false),
        equals("chassisSlapStatus", &M::chassisSlapStatus, none),
        // downloads
        equals("youtubeURL", &M::youtubeURL, none),
        equals("isDownloading", &M::isDownloading, false),
        equals("downloadProgress", &M::downloadProgress, 0.0),
        equals("downloadStatus", &M::downloadStatus, none),
        empty("downloadedTracks", &M::downloadedTracks),
        equals("showYTDLPInstallAlert", &M::showYTDLPInstallAlert, false),
        equals("isInstallingYTDLP", &M::isInstallingYTDLP, false),
    };
    // A new fixture per test, so no earlier test's changes to the model can leak into these
    // defaults.
    ModelFixture desk;
    for (const Default& row : defaults) {
        // `EXPECT_TRUE` rather than `ASSERT_TRUE`, so every wrong default in a run is reported,
        // not just the first.
        EXPECT_TRUE(row.holds(*desk.model)) << row.member;
    }
    // Building the graph changes none of them (the meters are still at rest).
    desk.model->prepareAudioEngineIfNeeded();
    // Same rows after `prepareAudioEngineIfNeeded`; the message suffix tells a failure here from
    // one in the first pass.
    for (const Default& row : defaults) {
        EXPECT_TRUE(row.holds(*desk.model)) << row.member << " after the graph was built";
    }
}

namespace {

// One unit reading: a label, a reader that pulls a float out of the desk's nodes, and the value it
// must have. Booleans, enums and counts are cast to float so that every row goes through the same
// `EXPECT_NEAR`.
struct Setting {
    const char* name;
    std::function<float(const DeskNodes&)> read;
    float expected;
};

// Casts the filter type of `band` to float so that type rows can be compared with the constants
// below inside the same table.
float typeOf(const audio::EqUnit& unit, int band) {
    return static_cast<float>(unit.filterType(band));
}

// These are the float values the type rows expect from `typeOf`; each must equal the numeric value
// of the corresponding filter-type enumerator.
constexpr float lowPassType = 1.0f;
constexpr float parametricType = 0.0f;
constexpr float lowShelfType = 7.0f;
constexpr float highShelfType = 8.0f;

// How the rack's units are set at construction; nothing here depends on a member
// value, so the first apply of the initial values leaves every one as it is.
std::vector<Setting> rackUnitSettings() {
    using N = const DeskNodes&;
    // Returns a fresh vector on each call, so the test can run the same readings before and after
    // the graph is built. For example, the delay's feedback is expected at 40 here, while the
    // `delayFeedback` member starts at 0.4; the second pass proves the first apply leaves the unit
    // at 40.
    return {
        {"reverb preset is large hall",
         [](N n) {
             // The preset comparison yields a bool, so the row reads 1 for large hall and 0 for
             // anything else.
             return static_cast<float>(n.reverb->unit().preset() == audio::ReverbUnit::Preset::LargeHall);
         },
         1.0f},
        {"reverb wet/dry", [](N n) { return n.reverb->unit().wetDryMix(); }, 0.0f},
        {"delay time", [](N n) { return static_cast<float>(n.delay->unit().delayTime()); }, 0.3f},
        {"delay feedback", [](N n) { return n.delay->unit().feedback(); }, 40.0f},
        {"delay wet/dry", [](N n) { return n.delay->unit().wetDryMix(); }, 0.0f},
        {"filter bands", [](N n) { return static_cast<float>(n.filter->unit().bandCount()); }, 1.0f},
        {"filter type", [](N n) { return typeOf(n.filter->unit(), 0); }, lowPassType},
        {"filter frequency", [](N n) { return n.filter->unit().frequency(0); }, 20000.0f},
        {"filter gain", [](N n) { return n.filter->unit().gain(0); }, 1.0f},
        {"filter bypass", [](N n) { return static_cast<float>(n.filter->unit().bypass(0)); }, 0.0f},
        {"distortion has no preset",
         [](N n) { return static_cast<float>(n.distortion->unit().preset().has_value()); }, 0.0f},
        {"distortion wet/dry", [](N n) { return n.distortion->unit().wetDryMix(); }, 0.0f},
        {"distortion pre-gain", [](N n) { return n.distortion->unit().preGain(); }, -6.0f},
        {"tone bands", [](N n) { return static_cast<float>(n.masterToneEQ->unit().bandCount()); }, 3.0f},
        {"tone global gain", [](N n) { return n.masterToneEQ->unit().globalGain(); }, 0.0f},
        {"tone low type", [](N n) { return typeOf(n.masterToneEQ->unit(), 0); }, lowShelfType},
        {"tone low frequency", [](N n) { return n.masterToneEQ->unit().frequency(0); }, 120.0f},
        {"tone low bandwidth", [](N n) { return n.masterToneEQ->unit().bandwidth(0); }, 0.7f},
        {"tone low gain", [](N n) { return n.masterToneEQ->unit().gain(0); }, 0.0f},
        {"tone low bypass", [](N n) { return static_cast<float>(n.masterToneEQ->unit().bypass(0)); }, 0.0f},
        {"tone presence type", [](N n) { return typeOf(n.masterToneEQ->unit(), 1); }, parametricType},
        {"tone presence frequency", [](N n) { return n.masterToneEQ->unit().frequency(1); }, 2600.0f},
        {"tone presence bandwidth", [](N n) { return n.masterToneEQ->unit().bandwidth(1); }, 1.35f},
        {"tone presence gain", [](N n) { return n.masterToneEQ->unit().gain(1); }, 0.0f},
        {"tone presence bypass", [](N n) { return static_cast<float>(n.masterToneEQ->unit().bypass(1)); },
         0.0f},
        {"tone high type", [](N n) { return typeOf(n.masterToneEQ->unit(), 2); }, highShelfType},
        {"tone high frequency", [](N n) { return n.masterToneEQ->unit().frequency(2); }, 9000.0f},
        {"tone high bandwidth", [](N n) { return n.masterToneEQ->unit().bandwidth(2); }, 0.7f},
        {"tone high gain", [](N n) { return n.masterToneEQ->unit().gain(2); }, 0.0f},
        {"tone high bypass", [](N n) { return static_cast<float>(n.masterToneEQ->unit().bypass(2)); }, 0.0f},
        {"voice tone bands", [](N n) { return static_cast<float>(n.voiceToneEQ->unit().bandCount()); }, 3.0f},
        {"voice tone global gain", [](N n) { return n.voiceToneEQ->unit().globalGain(); }, 0.0f},
    };
}

// The levels the first apply brings the buses to from the initial member values.
std::vector<Setting> appliedLevels() {
    using N = const DeskNodes&;
    // Each expectation follows from a default in the first test. `importVolume` 0.85 gives the
    // import player 0.85, `masterVolume` 0.9 the main mixer 0.9, and the stereo members at 0.5
    // give pan 0. `voiceBoldDrive` 0.28 gives a voice distortion wet/dry of 0.28 × 48 = 13.44.
    return {
        {"pads pan", [](N n) { return n.padsMixer->pan(); }, 0.0f},
        {"pads volume", [](N n) { return n.padsMixer->volume(); }, 1.0f},
        {"import pan", [](N n) { return n.importMixer->pan(); }, 0.0f},
        {"import mixer volume", [](N n) { return n.importMixer->volume(); }, 1.0f},
        {"import player volume", [](N n) { return n.importPlayer->volume(); }, 0.85f},
        {"import rate", [](N n) { return n.importTimePitch->rate(); }, 1.0f},
        {"import pitch", [](N n) { return n.importTimePitch->pitch(); }, 0.0f},
        {"master volume", [](N n) { return n.mainMixer->volume(); }, 0.9f},
        {"effects return", [](N n) { return n.effectsMixer->volume(); }, 1.0f},
        {"voice bus volume", [](N n) { return n.voiceBusMixer->volume(); }, 1.05f},
        {"voice warm", [](N n) { return n.voiceToneEQ->unit().gain(0); }, 2.5f},
        {"voice horn", [](N n) { return n.voiceToneEQ->unit().gain(1); }, 2.0f},
        {"voice air", [](N n) { return n.voiceToneEQ->unit().gain(2); }, -1.0f},
        {"voice drive", [](N n) { return n.voiceDistortion->unit().wetDryMix(); }, 0.28f * 48.0f},
        {"voice pitch", [](N n) { return n.voiceTimePitch->pitch(); }, 0.0f},
        {"voice rate", [](N n) { return n.voiceTimePitch->rate(); }, 1.0f},
    };
}

} // namespace

// Construction settings are checked twice, before and after the build. The applied levels are
// checked only once the graph is built, because they come from the first apply.
TEST(DeskDefaults, RackUnitsAreSetAtConstructionAndTheFirstApplyKeepsThem) {
    ModelFixture desk;
    VorlixViewModel& model = *desk.model;
    for (const Setting& setting : rackUnitSettings()) {
        // `audioNodes()` is already readable before `prepareAudioEngineIfNeeded`, since the rack
        // units are set at construction. The 1e-5 tolerance absorbs float rounding such as 0.7f or
        // 1.35f against their double forms.
        EXPECT_NEAR(setting.read(model.audioNodes()), setting.expected, 1e-5) << setting.name;
    }
    // Building the graph runs the first apply of the initial member values, which the next two
    // loops observe.
    model.prepareAudioEngineIfNeeded();
    for (const Setting& setting : rackUnitSettings()) {
        EXPECT_NEAR(setting.read(model.audioNodes()), setting.expected, 1e-5)
            << setting.name << " once built";
    }
    // Only meaningful after the build; before it, these levels have not been derived from the
    // members yet.
    for (const Setting& setting : appliedLevels()) {
        EXPECT_NEAR(setting.read(model.audioNodes()), setting.expected, 1e-5) << setting.name;
    }
}
