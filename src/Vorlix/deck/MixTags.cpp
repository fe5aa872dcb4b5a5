/*
 * Turns a snapshot of the model's mix settings into the strip's labels. Values::of copies the
 * fields, and mixTags tests each one against its neutral value with a small dead zone. chips then
 * puts the fixed chip and the import-level chip before the tags.
 */
#include "Vorlix/deck/MixTags.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/NumberFormat.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <cmath>

namespace vorlix {

MixTags::Values MixTags::Values::of(const VorlixViewModel& model) {
    Values values;
    values.importRate = model.importRate;
    values.pitchShift = model.pitchShift;
    values.reverbMix = model.reverbMix;
    values.delayMix = model.delayMix;
    values.delayFeedback = model.delayFeedback;
    values.delayTime = model.delayTime;
    values.filterCutoff = model.filterCutoff;
    values.distortionMix = model.distortionMix;
    values.masterToneLiftDB = model.masterToneLiftDB;
    values.lowShelfGain = model.lowShelfGain;
    values.midPresenceDB = model.midPresenceDB;
    values.highShelfGain = model.highShelfGain;
    values.postFXGain = model.postFXGain;
    values.stereoImport = model.stereoImport;
    values.stereoPads = model.stereoPads;
    values.importVolume = model.importVolume;
    // Only the number of playing tracks is kept, not which ones they are.
    values.playingTrackCount = model.playingTrackIds->size();
    return values;
}

QStringList MixTags::mixTags(const Values& v) {
    // Whole numbers truncate toward zero; a value that is not finite still gives a text.
    const auto whole = [](double value) { return NumberFormat::wholeNumber(value); };
    QStringList tags;
    if (std::abs(v.importRate - 1.0) > 0.02) {
        // A rate of 1.25 gives "SPD×1.25"; 1.01 lies inside the 0.02 band and adds nothing.
        tags << QStringLiteral("SPD×") + NumberFormat::fixed(v.importRate, 2);
    }
    if (std::abs(v.pitchShift) > 0.02) {
        // The shift is scaled by 24 and rounded before printing: 0.25 gives "PT6st", and -0.1
        // gives "PT-2st".
        tags << QStringLiteral("PT") + whole(std::round(v.pitchShift * 24.0)) + QStringLiteral("st");
    }
    if (v.reverbMix > 0.03) {
        tags << QStringLiteral("REV") + whole(v.reverbMix * 100.0);
    }
    if (v.delayMix > 0.03) {
        tags << QStringLiteral("DLY") + whole(v.delayMix * 100.0);
    }
    // DLY+ carries no number. It appears when delay feedback or delay time passes its threshold,
    // independently of the DLY tag.
    if (v.delayFeedback > 0.06 || std::abs(v.delayTime - 0.3) > 0.02) {
        tags << QStringLiteral("DLY+");
    }
    if (v.filterCutoff < 0.99) {
        // Cutoff is the one tag that fires only below its neutral 1.0: 0.5 gives "FLT50".
        tags << QStringLiteral("FLT") + whole(v.filterCutoff * 100.0);
    }
    if (v.distortionMix > 0.03) {
        tags << QStringLiteral("DST") + whole(v.distortionMix * 100.0);
    }
    if (std::abs(v.masterToneLiftDB) > 0.25) {
        // The dB settings print their own value, truncated: 3.7 gives "LIFT3dB".
        tags << QStringLiteral("LIFT") + whole(v.masterToneLiftDB) + QStringLiteral("dB");
    }
    if (std::abs(v.lowShelfGain) > 0.35) {
        tags << QStringLiteral("LO") + whole(v.lowShelfGain);
    }
    if (std::abs(v.midPresenceDB) > 0.35) {
        tags << QStringLiteral("MID") + whole(v.midPresenceDB);
    }
    if (std::abs(v.highShelfGain) > 0.35) {
        tags << QStringLiteral("HI") + whole(v.highShelfGain);
    }
    if (std::abs(v.postFXGain - 1.0) > 0.04) {
        // A gain of 0.8 gives "BUS80". The pans print 0 to 100 with 50 as centre, so an import pan
        // of 0.3 gives "IPAN30".
        tags << QStringLiteral("BUS") + whole(v.postFXGain * 100.0);
    }
    if (std::abs(v.stereoImport - 0.5) > 0.04) {
        tags << QStringLiteral("IPAN") + whole(v.stereoImport * 100.0);
    }
    if (std::abs(v.stereoPads - 0.5) > 0.04) {
        tags << QStringLiteral("PPAN") + whole(v.stereoPads * 100.0);
    }
    // A single playing track adds no tag; three give "DECKS×3".
    if (v.playingTrackCount > 1) {
        tags << QStringLiteral("DECKS×") + QString::number(v.playingTrackCount);
    }
    return tags;
}

QList<MixTags::Chip> MixTags::chips(const Values& values) {
    QList<Chip> chips;
    chips.append({QStringLiteral("IMPORT→RACK"), Color::named(NamedColor::green, 0.35)});
    // The default level of 0.85 adds this chip; a full 1.0 does not.
    if (values.importVolume < importLevelShownBelow) {
        chips.append({QStringLiteral("IMP ") + NumberFormat::wholePercent(values.importVolume),
                      Color::named(NamedColor::cyan, 0.25)});
    }
    const QColor tagFill = Color::named(NamedColor::white, 0.14);
    for (const QString& tag : mixTags(values)) {
        chips.append({tag, tagFill});
    }
    return chips;
}

} // namespace vorlix
