#pragma once

#include "Vorlix/model/Published.h"

#include <QString>

namespace vorlix {

// The voice bus's character on the desk: what the voice presets change and the mix hands to
// the voice bus's units.
struct VoiceCharacter {
    Published<double>& voiceBusLevel;
    Published<double>& voiceWarmDB;
    Published<double>& voiceHornDB;
    Published<double>& voiceDryAirDB;
    Published<double>& voiceBoldDrive;
    Published<double>& voiceMorphPitchCents;
    Published<double>& voiceMorphRate;
    Published<QString>& voiceSayVoiceTag;
};

} // namespace vorlix
