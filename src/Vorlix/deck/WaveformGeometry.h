#pragma once

#include "Vorlix/library/VorlImportedTrack.h"

#include <QColor>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <optional>
#include <vector>

namespace vorlix {

class VorlixViewModel;

// What the waveform display draws, as pure functions of the model's values, a size and a
// clock t in seconds: the views only paint these, and tests call them without a window.
namespace WaveformGeometry {

inline constexpr int laneColourCount = 6;
inline constexpr int syntheticBarCount = 100;
inline constexpr int bannerBarCount = 40;
inline constexpr int scanLineCount = 10;
inline constexpr double scanLineHeight = 2.0;
inline constexpr double playheadWidth = 2.0;
inline constexpr QSizeF cueMarkerSize{14.0, 10.0};
inline constexpr double cueMarkerCentreY = 10.0;
// Lanes divide the position by at least this many seconds.
inline constexpr double shortestLaneDuration = 0.1;

// Lane k's colour: cyan, pink, green, orange, purple, yellow, then again from cyan.
QColor laneColour(int laneIndex);

// The model's values the lane choice reads.
struct Scene {
    QSet<QUuid> playingTrackIds;
    QList<VorlImportedTrack> importedTracks;
    std::optional<VorlImportedTrack> selectedTrack;
    bool importPlaying = false;
    double currentTrackPosition = 0.0;
    double currentTrackDuration = 0.0;
    double playhead = 0.0;
    QList<double> hotCues;

    static Scene of(const VorlixViewModel& model);
};

struct Lane {
    QUuid trackId;
    QList<float> waveform;
    double progress = 0.0;
    QColor colour;
    int trackIndex = 0;
    bool operator==(const Lane& other) const = default;
};

struct LaneChoice {
    std::vector<Lane> lanes;
    // No lane to draw and nothing playing: the generated wave, dimmed left of this fraction.
    bool synthetic = false;
    double syntheticPlayhead = 0.0;
    bool operator==(const LaneChoice& other) const = default;
};

// The order in which playing tracks take lane indexes: library order, then identifiers the
// library no longer holds (they take an index but draw nothing), so a track keeps its colour
// while others start and stop around it.
QList<QUuid> playingOrder(const Scene& scene);
// While library tracks play, one lane per playing track with a summary (all sharing the
// import deck's progress); else the selected track's lane; else the generated wave.
LaneChoice chooseLanes(const Scene& scene);

// The import deck's position over its duration, dividing by no less than 0.1 s.
double laneProgress(double position, double duration);
// Where the playhead line stands: the import deck's fraction while it plays with a duration,
// else the transport's phase in the bar. Not clamped.
double playheadFraction(const Scene& scene);

struct Bar {
    QRectF rect;
    double opacity = 1.0;
    double hue = 0.0; // generated wave only: 0...1
};

// One lane's bars at clock t in an area of `size`, appended to `bars` (cleared first).
// Each value of the summary gives one bar centred on the midline, its height rippling with
// the clock and the lane's index; bars left of `progress` are dimmed.
void laneBars(const QList<float>& waveform, double progress, int trackIndex, double t, QSizeF size,
              std::vector<Bar>& bars);
// The generated rainbow wave of 100 bars at clock t.
void syntheticBars(double playhead, double t, QSizeF size, std::vector<Bar>& bars);
// The rows that the bars of `choice` can reach in an area of `size`, whatever the clock: all
// that a new frame of the ripple changes.
QRectF rippleBand(const LaneChoice& choice, QSizeF size);
// The ten faint scan lines' rectangles.
std::vector<QRectF> scanLines(QSizeF size);
// The playhead line's rectangle for a fraction; empty when the fraction is not finite.
QRectF playheadRect(double fraction, QSizeF size);
// The frame of the marker of a cue at `fraction`; empty when it is not finite.
QRectF cueMarkerRect(double fraction, QSizeF size);
// The upward triangle inside a rectangle: apex at the top centre, base along the bottom.
QPolygonF triangle(const QRectF& rect);

// The tuning banner's bars at `phase` seconds for a level in a band of `size`: bottom-aligned
// row from the left edge, each bar centred on the row's middle.
std::vector<QRectF> bannerBars(double phase, double intensity, QSizeF size);

} // namespace WaveformGeometry

} // namespace vorlix
