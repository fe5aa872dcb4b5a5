// The waveform panel's frame: six lanes playing, drawn at the deck's size.
#include "BenchSupport.h"
#include "ShownDeck.h"

#include "Vorlix/deck/FuturisticWaveformView.h"
#include "Vorlix/deck/WaveformPanel.h"
#include "Vorlix/kit/GlassPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

// One frame of the panel with six analysed tracks playing (200 summary values each, as the
// analysis gives): a new clock time, so every lane is drawn afresh, then a repaint.
void WaveformPaint(benchmark::State& state) {
    ShownDeck shown;
    VorlixDeckView& deck = shown.deck;
    VorlixViewModel& model = deck.model();
    QList<VorlImportedTrack> tracks;
    QSet<QUuid> playing;
    for (int k = 0; k < 6; ++k) {
        VorlImportedTrack track(QStringLiteral("/music/lane%1.mp3").arg(k));
        QList<float> summary(200);
        for (qsizetype i = 0; i < summary.size(); ++i) {
            summary[i] = static_cast<float>(0.5 + 0.45 * std::sin(0.13 * static_cast<double>(i) + k));
        }
        track.waveformData = summary;
        tracks.append(track);
        playing.insert(track.id);
    }
    model.importedTracks = tracks;
    model.playingTrackIds = playing;
    model.hotCues = QList<double>{0.2, 0.4, 0.6, 0.8};
    model.playhead = 0.3;

    auto* panel = deck.waveformSection()->findChild<WaveformPanel*>();
    // The new track rows move the panel down once the layout has run; scroll to it after that.
    QCoreApplication::processEvents();
    shown.bringIntoView(panel);
    FuturisticWaveformView* display = panel->display();
    if (display->visibleRegion().isEmpty()) {
        state.SkipWithError("the waveform display is not on screen; nothing would be drawn");
        return;
    }

    std::vector<double> milliseconds;
    double t = 100.0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        t += 1.0 / 30.0;
        display->showFrame(t);
        panel->repaint();
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsed / 1e3);
        milliseconds.push_back(elapsed);
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["target_median_ms"] = 4.0;
    state.counters["width"] = display->width();
    state.counters["lanes"] = static_cast<double>(display->laneChoice().lanes.size());
}
BENCHMARK(WaveformPaint)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
