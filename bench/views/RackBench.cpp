// The effects rack's frames: its thirteen knobs drawn at the size the deck gives them.
#include "BenchSupport.h"
#include "ShownDeck.h"

#include "Vorlix/kit/GlassPanel.h"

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

} // namespace
