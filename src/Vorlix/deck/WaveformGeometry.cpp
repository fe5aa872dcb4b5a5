/*
 * Computes what the waveform display paints, as plain values and rectangles with no widget
 * involved. Scene takes a copy of the model's values. chooseLanes picks one lane per playing
 * track, the selected track's lane, or the generated wave. laneBars or syntheticBars then turn
 * that choice into bars for a clock and a size. The remaining functions give the rectangles for
 * the ripple band, scan lines, playhead, cue markers and banner bars. Nothing is kept between
 * calls, and the bar vectors are passed in and cleared, so callers can reuse their storage from
 * frame to frame.
 */
#include "Vorlix/deck/WaveformGeometry.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/model/VorlixViewModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlix::WaveformGeometry {

// The double modulo keeps negative indexes in range: -1 gives ((-1 % 6) + 6) % 6 = 5, yellow, and
// 7 gives 1, pink.
QColor laneColour(int laneIndex) {
    static const NamedColor colours[laneColourCount] = {NamedColor::cyan,   NamedColor::pink,
                                                        NamedColor::green,  NamedColor::orange,
                                                        NamedColor::purple, NamedColor::yellow};
    const int index = ((laneIndex % laneColourCount) + laneColourCount) % laneColourCount;
    return Color::named(colours[index]);
}

// These values are taken into the Scene's own fields, so the geometry functions read a fixed
// snapshot rather than the live model.
Scene Scene::of(const VorlixViewModel& model) {
    Scene scene;
    scene.playingTrackIds = model.playingTrackIds;
    scene.importedTracks = model.importedTracks;
    scene.selectedTrack = model.selectedTrack();
    scene.importPlaying = model.importPlaying;
    scene.currentTrackPosition = model.currentTrackPosition;
    scene.currentTrackDuration = model.currentTrackDuration;
    scene.playhead = model.playhead;
    scene.hotCues = model.hotCues;
    return scene;
}

// The first pass walks the library in order and keeps the playing ids once each. The second pass
// collects the playing ids the library lacks and sorts them, so their order does not depend on the
// set's iteration. For example, library A, B, C with B, C and X playing gives B, C, X.
QList<QUuid> playingOrder(const Scene& scene) {
    QList<QUuid> order;
    order.reserve(scene.playingTrackIds.size());
    for (const VorlImportedTrack& track : scene.importedTracks) {
        if (scene.playingTrackIds.contains(track.id) && !order.contains(track.id)) {
            order.append(track.id);
        }
    }
    QList<QUuid> gone;
    for (const QUuid& id : scene.playingTrackIds) {
        if (!order.contains(id)) {
            gone.append(id);
        }
    }
    std::sort(gone.begin(), gone.end());
    order.append(gone);
    return order;
}

double laneProgress(double position, double duration) {
    // The floor prevents division by zero: position 0.05 with duration 0 gives 0.5. A negative
    // duration also falls back to 0.1.
    return position / std::max(shortestLaneDuration, duration);
}

double playheadFraction(const Scene& scene) {
    // Without a positive duration the import deck's fraction would divide by zero, so the
    // transport's playhead is used instead.
    if (scene.importPlaying && scene.currentTrackDuration > 0.0) {
        return scene.currentTrackPosition / scene.currentTrackDuration;
    }
    return scene.playhead;
}

// One progress value comes from the import deck and goes to every playing lane. The index k counts
// positions in playingOrder, so a track skipped for lacking a summary still uses up its colour.
// When tracks play but none has a summary, the result has no lanes and is not synthetic.
LaneChoice chooseLanes(const Scene& scene) {
    LaneChoice choice;
    const double progress = laneProgress(scene.currentTrackPosition, scene.currentTrackDuration);
    if (!scene.playingTrackIds.isEmpty()) {
        const QList<QUuid> order = playingOrder(scene);
        for (int k = 0; k < order.size(); ++k) {
            const auto track = std::find_if(scene.importedTracks.cbegin(), scene.importedTracks.cend(),
                                            [&](const VorlImportedTrack& t) { return t.id == order[k]; });
            if (track != scene.importedTracks.cend() && track->waveformData) {
                choice.lanes.push_back({order[k], *track->waveformData, progress, laneColour(k), k});
            }
        }
        return choice;
    }
    if (scene.selectedTrack && scene.selectedTrack->waveformData) {
        choice.lanes.push_back({scene.selectedTrack->id, *scene.selectedTrack->waveformData,
                                scene.importPlaying ? progress : scene.playhead, laneColour(0), 0});
        return choice;
    }
    choice.synthetic = true;
    choice.syntheticPlayhead = scene.playhead;
    return choice;
}

// The summary is spread evenly across the width. For example, 200 values over 400 px give a slot
// of 2, a bar width of 1.5 and bar i at x = 2i.
void laneBars(const QList<float>& waveform, double progress, int trackIndex, double t, QSizeF size,
              std::vector<Bar>& bars) {
    bars.clear();
    const auto n = waveform.size();
    if (n == 0) {
        return;
    }
    bars.reserve(static_cast<std::size_t>(n));
    const double width = size.width();
    const double height = size.height();
    const double slot = width / static_cast<double>(n);
    // The clock moves the ripple at 5 radians per second, and each lane is offset by half a
    // radian, so the lanes do not ripple in step.
    const double phase = 5.0 * t + 0.5 * trackIndex;
    const double barWidth = std::max(1.0, slot - 0.5);
    for (qsizetype i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n);
        const float wobble = static_cast<float>(0.15 * std::sin(phase + 10.0 * f));
        // A summary value that is not a number draws as silence.
        const float value = std::isfinite(waveform[i]) ? waveform[i] : 0.0f;
        // A wobble of at most ±0.15 is added, then the result is clamped to 0.1–1, so every bar
        // keeps some height.
        const float amp = std::min(1.0f, std::max(0.1f, value + wobble));
        const double barHeight = std::min(amp * height * 0.85, height * 0.9);
        // Bars behind the progress are at 0.25; bars ahead are at 0.7 + 0.3 × min(1, 2·amp + 0.3).
        // Amp 0.2 gives 0.91, and any amp from 0.35 up gives 1.0.
        const double opacity = f < progress ? 0.25 : std::min(1.0, 2.0 * amp + 0.3) * 0.3 + 0.7;
        bars.push_back({QRectF(f * width, (height - barHeight) / 2.0, barWidth, barHeight), opacity, 0.0});
    }
}

void syntheticBars(double playhead, double t, QSizeF size, std::vector<Bar>& bars) {
    bars.clear();
    bars.reserve(syntheticBarCount);
    const double width = size.width();
    const double height = size.height();
    const double slot = width / syntheticBarCount;
    const double big = 3.0 * t;
    for (int i = 0; i < syntheticBarCount; ++i) {
        const double x = static_cast<double>(i) / syntheticBarCount;
        // The weights 0.5, 0.3 and 0.2 keep v within −1…1, so bar heights range from 0.14 to 0.7
        // of the height, which matches the 0.7 in rippleBand.
        const double v = 0.5 * std::sin(20.0 * x + big) + 0.3 * std::sin(8.0 * x + 0.7 * big) +
                         0.2 * std::sin(35.0 * x + 1.3 * big);
        const double barHeight = (0.4 * v + 0.6) * height * 0.7;
        // The hue follows x and drifts with the clock. fmod keeps the sign of its input, so a
        // negative result is wrapped into 0…1, and a non-finite clock falls back to 0.
        double hue = std::fmod(x + 0.05 * big, 1.0);
        if (hue < 0.0) {
            hue += 1.0;
        }
        if (!std::isfinite(hue)) {
            hue = 0.0;
        }
        bars.push_back({QRectF(x * width, (height - barHeight) / 2.0, slot - 1.0, barHeight),
                        x < playhead ? 0.3 : 0.9, hue});
    }
}

QRectF rippleBand(const LaneChoice& choice, QSizeF size) {
    // The tallest bar: a lane's full amplitude, or the generated wave's crest.
    const double tallest = size.height() * (choice.synthetic ? 0.7 : 0.85);
    return {0.0, (size.height() - tallest) / 2.0, size.width(), tallest};
}

std::vector<QRectF> scanLines(QSizeF size) {
    std::vector<QRectF> lines;
    lines.reserve(scanLineCount);
    // Ten lines and ten spacers sharing what the lines leave.
    const double gap = std::max(0.0, (size.height() - scanLineCount * scanLineHeight) / scanLineCount);
    for (int i = 0; i < scanLineCount; ++i) {
        lines.emplace_back(0.0, i * (scanLineHeight + gap), size.width(), scanLineHeight);
    }
    return lines;
}

QRectF playheadRect(double fraction, QSizeF size) {
    if (!std::isfinite(fraction)) {
        return {};
    }
    // The line is centred on fraction × width and spans the full height. The fraction is not
    // clamped, so the line can lie outside the area.
    return {fraction * size.width() - playheadWidth / 2.0, 0.0, playheadWidth, size.height()};
}

QRectF cueMarkerRect(double fraction, QSizeF size) {
    if (!std::isfinite(fraction)) {
        return {};
    }
    // The marker is centred on the fraction horizontally and at a fixed y of 10, whatever the
    // height. With a 14×10 size it spans y 5 to 15.
    return {fraction * size.width() - cueMarkerSize.width() / 2.0,
            cueMarkerCentreY - cueMarkerSize.height() / 2.0, cueMarkerSize.width(), cueMarkerSize.height()};
}

QPolygonF triangle(const QRectF& rect) {
    return QPolygonF({QPointF(rect.center().x(), rect.top()), rect.bottomRight(), rect.bottomLeft()});
}

std::vector<QRectF> bannerBars(double phase, double intensity, QSizeF size) {
    const double height = size.height();
    const double slot = size.width() / bannerBarCount;
    const double barWidth = std::max(2.0, slot - 1.5);
    std::vector<double> heights(bannerBarCount);
    double tallest = 0.0;
    for (int i = 0; i < bannerBarCount; ++i) {
        const double x = static_cast<double>(i) / bannerBarCount;
        // The wave covers 1.5 sine periods across the row and moves at 7 radians per second of
        // phase. Each height is 0.2 to 1.0 of intensity × height, with a floor of 4.
        const double wave = 0.5 + 0.5 * std::sin(3.0 * std::numbers::pi * x + 7.0 * phase);
        const double barHeight = (0.2 + 0.8 * wave) * intensity * height;
        // A level or clock that is not a number leaves the bars at their floor.
        heights[i] = std::isfinite(barHeight) ? std::max(4.0, barHeight) : 4.0;
        tallest = std::max(tallest, heights[i]);
    }
    std::vector<QRectF> bars;
    bars.reserve(bannerBarCount);
    // The tallest bar reaches the bottom edge, and all bars are centred on its middle. For
    // example, height 64 with a tallest bar of 32 gives a middle at 48.
    const double middle = height - tallest / 2.0;
    for (int i = 0; i < bannerBarCount; ++i) {
        // The bars are placed barWidth apart with no gap between them, so the row spans 40 ×
        // barWidth from the left.
        bars.emplace_back(i * barWidth, middle - heights[i] / 2.0, barWidth, heights[i]);
    }
    return bars;
}

} // namespace vorlix::WaveformGeometry
