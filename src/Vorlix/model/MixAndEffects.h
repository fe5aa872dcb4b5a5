#pragma once

#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/Published.h"
#include "Vorlix/model/VoiceCharacter.h"

#include <memory>

namespace vorlix {

class DeskAudio;

// The mix and the effects rack: the units' settings at the start, and every mix value of the
// desk applied to the nodes, at once or after a short trailing debounce. Main thread only.
class MixAndEffects {
  public:
    static constexpr double throttleSeconds = 0.048;
    // The most make-up gain the effects return applies.
    static constexpr double postFXGainCeiling = 1.5;

    // The mix's values: the buses, the rack and the voice bus's character.
    struct Desk {
        Published<double>& stereoPads;
        Published<double>& stereoImport;
        Published<double>& masterVolume;
        Published<double>& padsBusLevel;
        Published<double>& postFXGain;
        Published<double>& importVolume;
        Published<double>& importRate;
        Published<double>& reverbMix;
        Published<double>& delayMix;
        Published<double>& delayTime;
        Published<double>& delayFeedback;
        Published<double>& filterCutoff;
        Published<double>& distortionMix;
        Published<double>& pitchShift;
        Published<double>& masterToneLiftDB;
        Published<double>& lowShelfGain;
        Published<double>& midPresenceDB;
        Published<double>& highShelfGain;
        VoiceCharacter voice;
    };

    MixAndEffects(Desk desk, DeskAudio& audio, DeskClock& clock);
    ~MixAndEffects();
    MixAndEffects(const MixAndEffects&) = delete;
    MixAndEffects& operator=(const MixAndEffects&) = delete;

    // Gives the rack's and the voice bus's units their starting settings.
    void setUpEffects();
    void requestThrottledApply();
    // Drops an apply still waiting.
    void cancelThrottledApply();
    void apply();
    void resetEffects();
    void applyBoldCommandPreset();

  private:
    void setUpVoiceBusEffects();

    Desk desk_;
    DeskAudio& audio_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> throttleTask_;
};

} // namespace vorlix
