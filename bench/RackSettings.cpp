/*
 * Sets the rack units to the fixed audible settings the benchmarks share, filling the three master
 * tone bands from parallel arrays indexed by band.
 */
#include "RackSettings.h"

namespace vorlix::bench {

using namespace vorlix::audio;

void applyAudibleRack(EqUnit& filter, DelayUnit& delay, ReverbUnit& reverb, DistortionUnit& distortion,
                      EqUnit& masterTone) {
    filter.setFilterType(0, EqUnit::FilterType::LowPass);
    filter.setFrequency(0, 8000.0f);
    delay.setDelayTime(0.3);
    delay.setFeedback(30.0f);
    delay.setWetDryMix(30.0f);
    reverb.loadFactoryPreset(ReverbUnit::Preset::LargeHall);
    reverb.setWetDryMix(25.0f);
    distortion.setPreGain(-6.0f);
    distortion.setWetDryMix(20.0f);
    // Global gain stays at 0, so level changes come only from the three band gains below.
    masterTone.setGlobalGain(0.0f);
    const EqUnit::FilterType types[3] = {EqUnit::FilterType::LowShelf, EqUnit::FilterType::Parametric,
                                         EqUnit::FilterType::HighShelf};
    const float frequencies[3] = {120.0f, 2600.0f, 9000.0f};
    const float bandwidths[3] = {0.7f, 1.35f, 0.7f};
    const float gains[3] = {3.0f, 4.0f, 2.0f};
    for (int band = 0; band < 3; ++band) {
        masterTone.setFilterType(band, types[band]);
        masterTone.setFrequency(band, frequencies[band]);
        masterTone.setBandwidth(band, bandwidths[band]);
        masterTone.setGain(band, gains[band]);
    }
}

} // namespace vorlix::bench
