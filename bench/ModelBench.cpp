/*
 * Measures, in frames, how long a pad hit takes to reach the output of a VorlixViewModel whose
 * engine renders on an offline device that the benchmark drives one block at a time.
 */
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/devices/OfflineDevice.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace vorlix;

namespace {

constexpr int kBlockFrames = 256;

// From triggerPad on the main thread to the first non-zero sample leaving the
// engine, in frames, with 256-frame blocks on the offline device.
void PadToOutput(benchmark::State& state) {
    audio::OfflineDevice* device = nullptr;
    QTemporaryDir documents;
    VorlixViewModel::Environment environment;
    // The model calls this factory, which records the device so the benchmark can render it
    // directly; device stays null until then.
    environment.makeOutputDevice = [&device]() -> std::unique_ptr<audio::AudioDevice> {
        auto offline = std::make_unique<audio::OfflineDevice>(kBlockFrames);
        device = offline.get();
        return offline;
    };
    environment.clock = std::make_shared<SystemDeskClock>();
    environment.documentsFolder = documents.path();
    VorlixViewModel model(environment);
    model.prepareAudioEngineIfNeeded();
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    device->render(left.data(), right.data(), kBlockFrames);
    double worst = 0.0;
    double total = 0.0;
    long hits = 0;
    int pad = 0;
    for (auto _ : state) {
        // Let the previous hit die away so that its tail is not mistaken for the new one.
        state.PauseTiming();
        // Ninety untimed blocks, 23040 frames or about half a second, are rendered before each
        // hit.
        for (int i = 0; i < 90; ++i) {
            device->render(left.data(), right.data(), kBlockFrames);
        }
        state.ResumeTiming();
        model.triggerPad(pad, false);
        long frames = 0;
        bool heard = false;
        // Blocks render until the left channel passes 1e-6: a hit first heard at sample 37 of the
        // second block counts 256 + 37 = 293 frames. Silence stops the search after the block that
        // reaches 44100 frames, at 44288.
        while (!heard && frames < 44100) {
            device->render(left.data(), right.data(), kBlockFrames);
            for (int i = 0; i < kBlockFrames && !heard; ++i) {
                if (std::fabs(left[static_cast<std::size_t>(i)]) > 1e-6f) {
                    heard = true;
                    frames += i;
                }
            }
            if (!heard) {
                frames += kBlockFrames;
            }
        }
        worst = std::max(worst, static_cast<double>(frames));
        total += static_cast<double>(frames);
        ++hits;
        pad = (pad + 1) % VorlixViewModel::padCount;
    }
    state.counters["frames_to_output_max"] = worst;
    // max(1, hits) keeps the mean defined when no iteration ran.
    state.counters["frames_to_output_mean"] = total / static_cast<double>(std::max(1L, hits));
    state.counters["block_frames"] = kBlockFrames;
}
BENCHMARK(PadToOutput)->Iterations(64)->Unit(benchmark::kMicrosecond);

} // namespace
