#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace vorlix {

class VorlixViewModel;

// The chips of the active-mix strip as a pure function of the model's mix values: what
// imports run through, the import level when turned down, and a short tag for every
// setting away from its neutral value.
struct MixTags {
    struct Values {
        double importRate = 1.0;
        double pitchShift = 0.0;
        double reverbMix = 0.0;
        double delayMix = 0.0;
        double delayFeedback = 0.4;
        double delayTime = 0.3;
        double filterCutoff = 1.0;
        double distortionMix = 0.0;
        double masterToneLiftDB = 0.0;
        double lowShelfGain = 0.0;
        double midPresenceDB = 0.0;
        double highShelfGain = 0.0;
        double postFXGain = 1.0;
        double stereoImport = 0.5;
        double stereoPads = 0.5;
        double importVolume = 0.85;
        qsizetype playingTrackCount = 0;

        static Values of(const VorlixViewModel& model);
    };

    struct Chip {
        QString text;
        QColor fill;
        bool operator==(const Chip& other) const = default;
    };

    static constexpr double importLevelShownBelow = 0.995;

    // The tags in their fixed order; every comparison strict.
    static QStringList mixTags(const Values& values);
    // The fixed chip, the import level chip while below 0.995, then one chip per tag.
    static QList<Chip> chips(const Values& values);
};

} // namespace vorlix
