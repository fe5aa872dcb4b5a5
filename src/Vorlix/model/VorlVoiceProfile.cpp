/*
 * Maps each voice profile and effect type to its stored name and back. Profile values sit in one
 * static table that is read by the enum's position, and each lookup by name walks the full list,
 * giving nullopt when nothing matches exactly.
 */
#include "Vorlix/model/VorlVoiceProfile.h"

#include <array>

namespace vorlix {

namespace {
const std::array<VorlVoiceProfileValues, 4>& profileTable() {
    // Rows must follow the enum's declaration order, as the lookup indexes by position; the table
    // is built once, on first call.
    static const std::array<VorlVoiceProfileValues, 4> table = {{
        {QStringLiteral("studio"), QStringLiteral("Studio"), 0.48f, 1.06f, 0.92f, 178},
        {QStringLiteral("commandPost"), QStringLiteral("Command / PA"), 0.36f, 0.84f, 1.0f, 158},
        {QStringLiteral("drill"), QStringLiteral("Drill"), 0.55f, 0.88f, 1.0f, 208},
        {QStringLiteral("broadcast"), QStringLiteral("Broadcast"), 0.43f, 0.98f, 1.0f, 170},
    }};
    return table;
}
} // namespace

const VorlVoiceProfileValues& voiceProfileValues(VorlVoiceProfile profile) {
    // Example: commandPost, second in the enum, reads the second row, so sayWordsPerMinute is 158.
    return profileTable()[static_cast<std::size_t>(profile)];
}

QList<VorlVoiceProfile> allVoiceProfiles() {
    return {VorlVoiceProfile::studio, VorlVoiceProfile::commandPost, VorlVoiceProfile::drill,
            VorlVoiceProfile::broadcast};
}

std::optional<VorlVoiceProfile> voiceProfileFromRawValue(const QString& rawValue) {
    for (VorlVoiceProfile profile : allVoiceProfiles()) {
        // Exact, case-sensitive match on rawValue: "studio" finds studio, but its title "Studio"
        // gives nullopt.
        if (voiceProfileValues(profile).rawValue == rawValue) {
            return profile;
        }
    }
    return std::nullopt;
}

QString rawValue(VorlixEffectType type) {
    switch (type) {
    case VorlixEffectType::reverb:
        return QStringLiteral("Reverb");
    case VorlixEffectType::delay:
        return QStringLiteral("Delay");
    case VorlixEffectType::filter:
        return QStringLiteral("Filter");
    case VorlixEffectType::distortion:
        return QStringLiteral("Distortion");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

QList<VorlixEffectType> allEffectTypes() {
    return {VorlixEffectType::reverb, VorlixEffectType::delay, VorlixEffectType::filter,
            VorlixEffectType::distortion};
}

std::optional<VorlixEffectType> effectTypeFromRawValue(const QString& text) {
    for (VorlixEffectType type : allEffectTypes()) {
        // Case matters: "reverb" finds nothing, only "Reverb" does.
        if (rawValue(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

} // namespace vorlix
