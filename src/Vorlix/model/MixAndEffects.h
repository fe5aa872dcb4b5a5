#pragma once

#include "Vorlix/model/DeskClock.h"

#include <memory>

namespace vorlix {

class DeskAudio;
class VorlixViewModel;

// The mix and the effects rack: the units' settings at the start, and every mix value of the
// model applied to the nodes, at once or after a short trailing debounce. Main thread only.
class MixAndEffects {
  public:
    static constexpr double throttleSeconds = 0.048;
    // The most make-up gain the effects return applies.
    static constexpr double postFXGainCeiling = 1.5;

    MixAndEffects(VorlixViewModel& model, DeskAudio& audio, DeskClock& clock);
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

    VorlixViewModel& model_;
    DeskAudio& audio_;
    DeskClock& clock_;
    std::unique_ptr<DeskTimer> throttleTask_;
};

} // namespace vorlix
