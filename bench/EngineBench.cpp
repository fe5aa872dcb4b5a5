#include "BenchSupport.h"
#include "DeskGraph.h"

#include "audio/OfflineDevice.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace vorlix::audio;
using namespace vorlix::bench;

namespace {

constexpr int kBlockFrames = 256;
constexpr int kTrackSeconds = 30;

std::shared_ptr<AudioBuffer> kickLikeHit() {
    auto hit = std::make_shared<AudioBuffer>(2, 7938);
    for (int i = 0; i < 7938; ++i) {
        const double t = i / 44100.0;
        const auto value = static_cast<float>(0.9 * std::sin(2 * M_PI * 60 * t) * std::exp(-14 * t));
        hit->channel(0)[i] = hit->channel(1)[i] = value;
    }
    return hit;
}

void startDesk(DeskGraph& desk) {
    desk.engine->start();
    for (auto& player : desk.padPlayers) {
        player->play();
    }
    for (auto& player : desk.trackPlayers) {
        player->play();
    }
    desk.importPlayer->play();
    desk.voicePlayer->play();
    desk.beatPlayer->play();
}

// Render time of single 256-frame blocks on a device paced like a sound card,
// with the reader thread decoding beside it as in real use.
double p99BlockMilliseconds(int tracks) {
    auto paced = std::make_unique<PacedDevice>(kBlockFrames);
    PacedDevice* device = paced.get();
    DeskGraph desk(std::move(paced));
    desk.addLoopingTracks(mp3Fixtures(tracks, kTrackSeconds));
    startDesk(desk);
    auto hit = kickLikeHit();
    for (int step = 0; step < 200; ++step) {
        if (step % 10 == 0) {
            desk.padPlayers[static_cast<std::size_t>(step / 10 % 8)]->scheduleBuffer(hit);
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    desk.engine->stop();
    std::vector<double> times = device->blockMilliseconds();
    // The first blocks fill the rings and warm the caches.
    if (times.size() > 40) {
        times.erase(times.begin(), times.begin() + 40);
    }
    return percentile(times, 0.99);
}

void DeskRender(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const double p99 = p99BlockMilliseconds(tracks);

    auto offline = std::make_unique<OfflineDevice>(kBlockFrames);
    OfflineDevice* device = offline.get();
    DeskGraph desk(std::move(offline));
    desk.addLoopingTracks(mp3Fixtures(tracks, kTrackSeconds));
    startDesk(desk);
    auto hit = kickLikeHit();
    std::vector<float> left(44100), right(44100);
    device->render(left.data(), right.data(), 44100);
    double audioSeconds = 0.0;
    const double cpuStart = processCpuSeconds();
    int second = 0;
    for (auto _ : state) {
        // One second of audio with two pad hits, as a steady groove would have.
        desk.padPlayers[static_cast<std::size_t>(second % 8)]->scheduleBuffer(hit);
        device->render(left.data(), right.data(), 22050);
        desk.padPlayers[static_cast<std::size_t>((second + 3) % 8)]->scheduleBuffer(hit);
        device->render(left.data() + 22050, right.data() + 22050, 22050);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(left.data());
        audioSeconds += 1.0;
        ++second;
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    state.counters["rt_factor"] = audioSeconds / cpuSeconds;
    state.counters["p99_block_ms"] = p99;
    state.counters["block_period_ms"] = 1000.0 * kBlockFrames / 44100.0;
}
BENCHMARK(DeskRender)->Arg(0)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void TimePitchActive(benchmark::State& state) {
    auto offline = std::make_unique<OfflineDevice>(kBlockFrames);
    OfflineDevice* device = offline.get();
    AudioEngine engine(std::move(offline));
    auto player = std::make_shared<PlayerNode>();
    auto timePitch = std::make_shared<TimePitchNode>();
    engine.attach(player);
    engine.attach(timePitch);
    engine.connect(*player, *timePitch);
    engine.connect(*timePitch, *engine.mainMixer());
    timePitch->setRate(1.25f);
    timePitch->setPitch(300.0f);
    auto file = std::shared_ptr<const AudioFile>(AudioFile::open(mp3Fixtures(1, kTrackSeconds).front()));
    engine.start();
    // Enough passes queued for any run; a pass is consumed 1.25 times faster than real time.
    for (int pass = 0; pass < 8; ++pass) {
        player->scheduleFile(file);
    }
    player->play();
    std::vector<float> left(44100), right(44100);
    device->render(left.data(), right.data(), 44100);
    double audioSeconds = 0.0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        device->render(left.data(), right.data(), 44100);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(left.data());
        audioSeconds += 1.0;
    }
    state.counters["rt_factor"] = audioSeconds / (processCpuSeconds() - cpuStart);
}
BENCHMARK(TimePitchActive)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
