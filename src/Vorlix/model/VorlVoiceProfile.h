#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vorlix {

// Speaking profiles of the voice drops.
enum class VorlVoiceProfile { studio, commandPost, drill, broadcast };

struct VorlVoiceProfileValues {
    QString rawValue;
    QString title;
    float speechRate;
    float speechPitch;
    float speechVolume;
    int sayWordsPerMinute;
};

const VorlVoiceProfileValues& voiceProfileValues(VorlVoiceProfile profile);
QList<VorlVoiceProfile> allVoiceProfiles();
std::optional<VorlVoiceProfile> voiceProfileFromRawValue(const QString& rawValue);

// The effect kinds of the rack, by name; the rack addresses its units directly.
enum class VorlixEffectType { reverb, delay, filter, distortion };
QString rawValue(VorlixEffectType type);
QList<VorlixEffectType> allEffectTypes();
std::optional<VorlixEffectType> effectTypeFromRawValue(const QString& rawValue);

} // namespace vorlix
