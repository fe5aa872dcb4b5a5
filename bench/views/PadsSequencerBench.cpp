// Frames of the pads and the step sequencer, each drawn with its glass card at the size the
// deck gives it: the median and 99th percentile per frame (target: median ≤ 4 ms).
#include "BenchSupport.h"
#include "ShownDeck.h"

#include "Vorlix/deck/DrumPadGrid.h"
#include "Vorlix/deck/PadsPanel.h"
#include "Vorlix/kit/GlassPanel.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

using namespace vorlix;
using namespace vorlix::bench;

namespace {

// Draws `section` once per iteration after `change` (the frame's new state) and reports the
// median and the 99th percentile frame.
void runFrames(benchmark::State& state, QWidget& section, const std::function<void(int frame)>& change) {
    const qreal ratio = section.devicePixelRatioF();
    QImage frame(section.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    std::vector<double> milliseconds;
    int index = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        change(index++);
        frame.fill(Qt::black);
        section.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["width"] = section.width();
    state.counters["height"] = section.height();
}

// A pad clicked every frame, in turn: its light and glow, the sound started, the flash
// asked for (no presenter here). The lights' timers do not fire inside the loop, so after
// eight frames every pad is lit, the dearest frame.
void PadsPaint(benchmark::State& state) {
    ShownDeck shown;
    GlassPanel& section = *shown.deck.padsSection();
    DrumPadGrid& pads = *static_cast<PadsPanel*>(section.content())->pads();
    runFrames(state, section, [&](int frame) { pads.click(frame % pads.count()); });
}
BENCHMARK(PadsPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// All 128 steps set and the clock's mark moving a step every frame.
void SequencerPaint(benchmark::State& state) {
    ShownDeck shown;
    VorlixViewModel& model = shown.deck.model();
    for (int row = 0; row < VorlixViewModel::sequencerRows; ++row) {
        for (int column = 0; column < VorlixViewModel::sequencerColumns; ++column) {
            model.toggleSequencerCell(row, column);
        }
    }
    GlassPanel& section = *shown.deck.sequencerSection();
    runFrames(state, section,
              [&](int frame) { model.sequencerStep = frame % VorlixViewModel::sequencerColumns; });
}
BENCHMARK(SequencerPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
