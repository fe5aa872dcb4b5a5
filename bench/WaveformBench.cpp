// The loudness summary of a five-minute MP3, as the library computes it for every new track.
#include "BenchSupport.h"

#include "Vorlix/library/WaveformAnalysis.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kTrackSeconds = 300;

void WaveformAnalysis(benchmark::State& state) {
    const QString path = vorlix::bench::mp3Fixtures(1, kTrackSeconds).front();
    for (auto _ : state) {
        const auto summary = vorlix::analyzeWaveformFile(path);
        if (!summary) {
            state.SkipWithError("the fixture could not be analysed");
            return;
        }
        benchmark::DoNotOptimize(summary->constData());
    }
}

} // namespace

BENCHMARK(WaveformAnalysis)->Unit(benchmark::kMillisecond);
