#include "BenchSupport.h"
#include "RunBenchmarks.h"
#include "Vorlix/model/DeskClock.h"
#include "Vorlix/model/VorlixViewModel.h"

#include "audio/engine/AudioEngine.h"
#include "audio/files/AudioFile.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/TimePitchNode.h"

#include "audio/devices/OfflineDevice.h"
#include "audio/devices/RtAudioDevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace vorlix;
using namespace vorlix::audio;
using namespace vorlix::bench;

namespace {

constexpr int kBlockFrames = 256;
constexpr int kTrackSeconds = 30;

// The desk as the performer plays it: the model's graph with every effect set
// audibly and `tracks` library tracks looping from MP3 files on their own players.
class Desk {
  public:
    Desk(std::unique_ptr<AudioDevice> device, int tracks) {
        VorlixViewModel::Environment environment;
        auto* shared = device.release();
        environment.makeOutputDevice = [shared] { return std::unique_ptr<AudioDevice>(shared); };
        environment.clock = std::make_shared<SystemDeskClock>();
        environment.documentsFolder = documents_.path();
        environment.pickAudioFiles = [](QObject*, std::function<void(QStringList)>) {};
        model_ = std::make_unique<VorlixViewModel>(environment);
        QCoreApplication::processEvents(); // the library restore
        VorlixViewModel& model = *model_;
        model.filterCutoff = 0.4;
        model.delayMix = 0.3;
        model.delayFeedback = 0.3;
        model.reverbMix = 0.25;
        model.distortionMix = 0.2;
        model.lowShelfGain = 3.0;
        model.midPresenceDB = 4.0;
        model.highShelfGain = 2.0;
        model.postFXGain = 1.1;
        model.stereoPads = 0.4;
        model.prepareAudioEngineIfNeeded();
        // The system output makes its first offer on a thread of its own.
        QElapsedTimer offered;
        offered.start();
        while (model.audioEngineState() == VorlixViewModel::AudioEngineState::starting &&
               offered.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        for (const QString& path : mp3Fixtures(tracks, kTrackSeconds)) {
            const VorlImportedTrack track(path);
            model.importedTracks.mutate([&](auto& list) { list.append(track); });
            model.toggleTrackPlayback(track.id);
        }
        // The files open off the main thread; the tracks start once they are open.
        QElapsedTimer waited;
        waited.start();
        while (model.playingTrackIds->size() < tracks && waited.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
    VorlixViewModel& model() { return *model_; }

  private:
    QTemporaryDir documents_;
    std::unique_ptr<VorlixViewModel> model_;
};

// Render time of single 256-frame blocks on a device paced like a sound card,
// with the reader thread decoding beside it as in real use.
double p99BlockMilliseconds(int tracks) {
    auto paced = std::make_unique<PacedDevice>(kBlockFrames);
    PacedDevice* device = paced.get();
    Desk desk(std::move(paced), tracks);
    for (int step = 0; step < 200; ++step) {
        if (step % 10 == 0) {
            desk.model().triggerPad(step / 10 % 8, false);
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    device->stop();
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
    Desk desk(std::move(offline), tracks);
    std::vector<float> left(44100), right(44100);
    device->render(left.data(), right.data(), 44100);
    double audioSeconds = 0.0;
    const double cpuStart = processCpuSeconds();
    int second = 0;
    for (auto _ : state) {
        // One second of audio with two pad hits, as a steady groove would have.
        desk.model().triggerPad(second % 8, false);
        device->render(left.data(), right.data(), 22050);
        QCoreApplication::processEvents();
        desk.model().triggerPad((second + 3) % 8, false);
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

// Context switches of the process per second while the main thread sleeps for five seconds,
// after a second to settle.
void countIdleWakeups(benchmark::State& state) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    constexpr double kSeconds = 5.0;
    double wakeups = 0.0;
    for (auto _ : state) {
        const long before = processContextSwitches();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        wakeups = static_cast<double>(processContextSwitches() - before);
    }
    state.counters["wakeups_per_s"] = wakeups / kSeconds;
}

// Context switches of the whole process per second while the desk's engine sits idle:
// graph built and started, a track played and stopped, a pad hit long over, nothing
// playing. On the offline device, so what is counted are the engine's own threads
// (housekeeping, file reader) and the main thread; a sound card's callback thread
// wakes once per block whatever the engine does.
void IdleWakeups(benchmark::State& state) {
    auto offline = std::make_unique<OfflineDevice>(kBlockFrames);
    OfflineDevice* device = offline.get();
    Desk desk(std::move(offline), 1);
    desk.model().triggerPad(0, false);
    std::vector<float> left(44100), right(44100);
    device->render(left.data(), right.data(), 44100);
    desk.model().stopAllTracks();
    device->render(left.data(), right.data(), 44100);
    countIdleWakeups(state);
}
BENCHMARK(IdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the system output of a desk started with no sound server to take its stream:
// the graph keeps its time unheard and the stream is offered to a server every half second.
void IdleWakeupsWaitingForServer(benchmark::State& state) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    const bool hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/vorlix-no-sound-server");
    {
        Desk desk(makeSystemOutputDevice(), 1);
        if (desk.model().audioEngineState() != VorlixViewModel::AudioEngineState::waitingForSoundServer) {
            state.SkipWithError("a sound card took the stream without a sound server");
        } else {
            desk.model().triggerPad(0, false);
            desk.model().stopAllTracks();
            countIdleWakeups(state);
        }
    }
    // The desk's threads have ended: nothing reads the environment meanwhile.
    if (hadServer) {
        qputenv("PULSE_SERVER", server);
    } else {
        qunsetenv("PULSE_SERVER");
    }
}
BENCHMARK(IdleWakeupsWaitingForServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A minute of the busy desk (four tracks through every effect, a pad hit every tenth of
// a second) through the sound server's default output: in make bench, the private
// PulseAudio's null sink the tests use. Counts the output's underruns and averages the
// latency it reports, from a rendered block to the output.
void OutputLatency(benchmark::State& state) {
    Desk desk(makeSystemOutputDevice(), 4);
    VorlixViewModel& model = desk.model();
    if (!model.isAudioEngineRunning()) {
        state.SkipWithError("no sound server to play through");
        return;
    }
    // Past the start of the server's sink, which takes its time to begin pulling.
    QElapsedTimer waited;
    waited.start();
    while (model.audioNodes().engine->renderedFrames() < 44100 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    const DeviceHealth before = model.outputHealth();
    double latencySum = 0.0;
    int latencySamples = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        int hits = 0;
        while (clock.elapsed() < 60000) {
            if (clock.elapsed() > hits * 100) {
                model.triggerPad(hits % 8, false);
                if (++hits % 10 == 0) {
                    latencySum += model.outputHealth().outputLatencySeconds;
                    ++latencySamples;
                }
            }
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
    const DeviceHealth after = model.outputHealth();
    state.counters["underruns"] = static_cast<double>(after.underruns - before.underruns);
    state.counters["output_latency_ms"] = latencySamples > 0 ? 1000.0 * latencySum / latencySamples : 0.0;
    state.counters["buffer_frames"] = after.bufferFrames;
}
BENCHMARK(OutputLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
