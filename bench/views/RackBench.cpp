// The effects rack's frames: its thirteen knobs drawn at the size the deck gives them, and
// how often they are shown again while the desk plays and no effect changes.
#include "BenchSupport.h"
#include "ShownDeck.h"

#include "Vorlix/kit/FXControl.h"
#include "Vorlix/kit/FXControlWithDisplay.h"
#include "Vorlix/kit/GlassPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

// One repaint of the rack's section in the shown deck, while a knob is dragged: every
// frame the reverb moves, so its ring, glow and readout change as during a real drag.
void RackPaint(benchmark::State& state) {
    ShownDeck shown;
    VorlixDeckView& deck = shown.deck;
    GlassPanel* rack = deck.effectsRackSection();
    shown.bringIntoView(rack);
    rack->repaint();

    std::vector<double> milliseconds;
    int step = 0;
    for (auto _ : state) {
        deck.model().reverbMix = (step % 100) / 100.0;
        step += 1;
        const auto start = std::chrono::steady_clock::now();
        rack->repaint();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["target_median_ms"] = 4.0;
    state.counters["width"] = rack->width();
    state.counters["height"] = rack->height();
}
BENCHMARK(RackPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Knob re-shows per second while the transport and four tracks play and no effect value
// changes: each knob is given a value no control takes, and a knob that holds anything else
// after a turn of the event loop was shown again by the rack.
void RackWhileTransportRuns(benchmark::State& state) {
    static constexpr double unshown = -1234.5;
    static constexpr double seconds = 3.0;
    ShownDeck shown([] { return std::make_unique<PacedDevice>(256); });
    VorlixDeckView& deck = shown.deck;
    VorlixViewModel& model = deck.model();
    GlassPanel* rack = deck.effectsRackSection();
    shown.bringIntoView(rack);
    for (const QString& path : mp3Fixtures(4, 30)) {
        const VorlImportedTrack track(path);
        model.importedTracks.mutate([&](auto& list) { list.append(track); });
        model.toggleTrackPlayback(track.id);
    }
    model.togglePlay();
    QElapsedTimer settle;
    settle.start();
    while (model.playingTrackIds->size() < 4 && settle.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    if (model.playingTrackIds->size() < 4) {
        state.SkipWithError("the four tracks did not start");
        return;
    }

    const QList<EffectKnob*> knobs = rack->findChildren<EffectKnob*>();
    const auto hide = [&] {
        for (EffectKnob* knob : knobs) {
            if (auto* plain = dynamic_cast<FXControl*>(knob)) {
                plain->setValue(unshown);
            } else if (auto* withDisplay = dynamic_cast<FXControlWithDisplay*>(knob)) {
                withDisplay->setValue(unshown, QString());
            }
        }
    };
    const auto countShown = [&] {
        qint64 shownAgain = 0;
        for (const EffectKnob* knob : knobs) {
            shownAgain += knob->value() != unshown ? 1 : 0;
        }
        return shownAgain;
    };
    double perSecond = 0.0;
    for (auto _ : state) {
        qint64 reshows = 0;
        hide();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < static_cast<qint64>(seconds * 1000.0)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const qint64 turn = countShown();
            if (turn > 0) {
                reshows += turn;
                hide();
            }
        }
        perSecond = static_cast<double>(reshows) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
    }
    state.counters["reshows_per_s"] = perSecond;
    state.counters["target_reshows_per_s"] = 0.0;
    state.counters["knobs"] = static_cast<double>(knobs.size());
}
BENCHMARK(RackWhileTransportRuns)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
