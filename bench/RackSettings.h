#pragma once

#include "audio/units/DelayUnit.h"
#include "audio/units/DistortionUnit.h"
#include "audio/units/EqUnit.h"
#include "audio/units/ReverbUnit.h"

namespace vorlix::bench {

// The rack's audible settings used by every benchmark, mirrored by the sox chain
// of bench/compare-sox.sh: low-pass 8 kHz; delay 0.3 s, 30 % feedback, 30 % wet;
// large hall at 25 % wet; distortion at 20 % wet; +3 dB at 120 Hz, +4 dB at 2.6 kHz,
// +2 dB at 9 kHz.
void applyAudibleRack(audio::EqUnit& filter, audio::DelayUnit& delay, audio::ReverbUnit& reverb,
                      audio::DistortionUnit& distortion, audio::EqUnit& masterTone);

} // namespace vorlix::bench
