// Proves that the render thread neither allocates nor locks in steady state: a busy
// desk-like graph plays through the real device callback while the main thread starts
// and stops players, moves parameters and streams files, and every heap call and mutex
// lock made on the render thread is counted.
#include "support/AudioServer.h"
#include "support/TestSupport.h"

#include "audio/devices/RtAudioDevices.h"
#include "audio/engine/AudioEngine.h"
#include "audio/files/AudioFile.h"
#include "audio/graph/Realtime.h"
#include "audio/nodes/MixerNode.h"
#include "audio/nodes/PlayerNode.h"
#include "audio/nodes/Units.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>

#if !defined(__SANITIZE_ADDRESS__)
// malloc and pthread_mutex_lock are replaced below only in builds without the address sanitizer.
#define VORLIX_COUNT_HEAP_CALLS 1
#endif

namespace {
// Turns counting on for the measured window; while it is on, the two counters total the heap calls
// and mutex locks made on the render thread.
std::atomic<bool> counting{false};
std::atomic<long> renderHeapCalls{0};
std::atomic<long> renderLocks{0};

// Counts a heap call only when counting is on and the caller is the render thread; calls from
// other threads pass uncounted.
inline void noteHeapCall() {
    if (counting.load(std::memory_order_relaxed) && vorlix::audio::isRenderThread()) {
        renderHeapCalls.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace

#ifdef VORLIX_COUNT_HEAP_CALLS
extern "C" {
// These are glibc's internal allocator entry points. The replacements forward to them rather than
// to malloc, so they never call themselves.
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    noteHeapCall();
    return __libc_malloc(size);
}
// free(nullptr) does nothing, so it is not counted.
void free(void* pointer) {
    if (pointer != nullptr) {
        noteHeapCall();
    }
    __libc_free(pointer);
}
void* calloc(size_t count, size_t size) {
    noteHeapCall();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    noteHeapCall();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    noteHeapCall();
    return __libc_memalign(alignment, size);
}
// aligned_alloc is served by the same aligned allocator as memalign.
void* aligned_alloc(size_t alignment, size_t size) {
    noteHeapCall();
    return __libc_memalign(alignment, size);
}
// Follows the posix_memalign contract: the pointer goes to *result, and the return value is 0 on
// success and nonzero when the allocation fails.
int posix_memalign(void** result, size_t alignment, size_t size) {
    noteHeapCall();
    *result = __libc_memalign(alignment, size);
    return *result != nullptr ? 0 : 12;
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (counting.load(std::memory_order_relaxed) && vorlix::audio::isRenderThread()) {
        renderLocks.fetch_add(1, std::memory_order_relaxed);
    }
    // dlsym takes the loader's own lock, not this function, so resolving lazily is safe.
    using Lock = int (*)(pthread_mutex_t*);
    // RTLD_NEXT finds the next pthread_mutex_lock after this one in symbol lookup order; the
    // lookup happens once, on the first call.
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real(mutex);
}
}
#endif

using namespace vorlix::audio;

TEST(RealtimeSafety, TheRenderThreadNeitherAllocatesNorLocksInSteadyState) {
#ifndef VORLIX_COUNT_HEAP_CALLS
    GTEST_SKIP() << "heap calls are counted in the build without the address sanitizer, which owns malloc";
#else
    ASSERT_TRUE(vorlix::test::audioServerAvailable())
        << "the test command starts a private PulseAudio server";
    {
        // The counters see what they are meant to see.
        counting.store(true);
        {
            // The counters count only on the render thread, so this scope must make the current
            // thread count as one; the checks below prove that it does.
            RenderThreadScope scope;
            auto* probe = new std::vector<int>(16);
            delete probe;
            std::mutex mutex;
            std::lock_guard lock(mutex);
        }
        counting.store(false);
        // new and delete of a 16-int vector allocate and free both the vector and its storage, so
        // there are at least 2 heap calls. Locking the std::mutex makes at least one
        // pthread_mutex_lock call.
        EXPECT_GE(renderHeapCalls.exchange(0), 2);
        EXPECT_GE(renderLocks.exchange(0), 1);
    }
    QTemporaryDir dir;
    const QString loopPath = dir.filePath(QStringLiteral("loop.wav"));
    // A 330 Hz sine of 44100 / 3 = 14700 frames, looped by the tracks and played once by
    // importPlayer.
    ASSERT_TRUE(vorlix::test::writeWav(loopPath, vorlix::test::makeSine(330.0, 0.3f, 44100 / 3),
                                       vorlix::test::WavSampleFormat::Int16));
    auto loopFile = AudioFile::open(loopPath);
    ASSERT_TRUE(loopFile);

    // Uses the real system output device, so blocks are rendered from its callback rather than on
    // demand.
    AudioEngine engine(makeSystemOutputDevice());
    auto mainMixer = engine.mainMixer();
    auto pads = std::make_shared<MixerNode>();
    auto preEffects = std::make_shared<MixerNode>();
    auto effectsOut = std::make_shared<MixerNode>();
    auto filter = std::make_shared<EqNode>(1);
    auto delay = std::make_shared<DelayNode>();
    auto reverb = std::make_shared<ReverbNode>();
    auto distortion = std::make_shared<DistortionNode>();
    auto tone = std::make_shared<EqNode>(3);
    auto timePitch = std::make_shared<TimePitchNode>();
    auto importPlayer = std::make_shared<PlayerNode>();
    for (const std::shared_ptr<AudioNode>& node : std::initializer_list<std::shared_ptr<AudioNode>>{
             pads, preEffects, effectsOut, filter, delay, reverb, distortion, tone, timePitch,
             importPlayer}) {
        engine.attach(node);
    }
    std::vector<std::shared_ptr<PlayerNode>> padPlayers;
    for (int i = 0; i < 8; ++i) {
        padPlayers.push_back(std::make_shared<PlayerNode>());
        engine.attach(padPlayers.back());
        engine.connect(*padPlayers.back(), *pads);
    }
    // Wires a desk-like chain: pads and tracks feed preEffects, which runs through filter, delay,
    // reverb, distortion and tone into effectsOut and the main mixer, while importPlayer reaches
    // preEffects through timePitch.
    engine.connect(*pads, *preEffects);
    engine.connect(*preEffects, *filter);
    engine.connect(*filter, *delay);
    engine.connect(*delay, *reverb);
    engine.connect(*reverb, *distortion);
    engine.connect(*distortion, *tone);
    engine.connect(*tone, *effectsOut);
    engine.connect(*effectsOut, *mainMixer);
    engine.connect(*importPlayer, *timePitch);
    engine.connect(*timePitch, *preEffects);
    std::vector<std::shared_ptr<PlayerNode>> tracks;
    for (int i = 0; i < 3; ++i) {
        tracks.push_back(std::make_shared<PlayerNode>());
        engine.attach(tracks.back());
        engine.connect(*tracks.back(), *preEffects);
    }
    // Level taps on three mixers, polled on every step below, so the tap path runs during the
    // measurement.
    for (auto* node : {pads.get(), mainMixer.get(), effectsOut.get()}) {
        node->installLevelTap();
    }
    delay->unit().setWetDryMix(30.0f);
    reverb->unit().loadFactoryPreset(ReverbUnit::Preset::LargeHall);
    reverb->unit().setWetDryMix(25.0f);
    distortion->unit().setWetDryMix(15.0f);
    tone->unit().setFilterType(0, EqUnit::FilterType::LowShelf);
    tone->unit().setFilterType(2, EqUnit::FilterType::HighShelf);
    timePitch->setRate(1.25f);
    timePitch->setPitch(300.0f);

    QString error;
    ASSERT_TRUE(engine.start(&error)) << error.toStdString();
    for (auto& player : padPlayers) {
        ASSERT_TRUE(player->play());
    }
    // Hit on every step, the first pad keeps its queue full: each new hit replaces the waiting one.
    padPlayers[0]->setQueueLimit(2);
    auto hit = std::make_shared<AudioBuffer>(vorlix::test::makeSine(80.0, 0.6f, 4000));
    // Each track loops by rescheduling itself when a pass is consumed.
    std::vector<std::function<void()>> loops(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Both lambdas capture loops and tracks by reference and i by value. Each call schedules
        // loopFile once more; only a Consumed completion calls it again, so any other reason ends
        // that track's chain.
        loops[i] = [&, i] {
            tracks[i]->scheduleFile(
                loopFile,
                [&, i](CompletionReason reason) {
                    if (reason == CompletionReason::Consumed) {
                        loops[i]();
                    }
                },
                CompletionTiming::DataConsumed);
        };
        loops[i]();
        tracks[i]->play();
    }
    importPlayer->scheduleFile(loopFile);
    importPlayer->play();

    // The sound server takes a moment to start pulling blocks.
    ASSERT_TRUE(vorlix::test::waitUntil([&] { return engine.renderedFrames() > 22050; }, 10000));
    // Only frames rendered from this point on count toward the check at the end.
    const FrameCount renderedBefore = engine.renderedFrames();
    QElapsedTimer clock;
    clock.start();
    int step = 0;
    while (clock.elapsed() < 3500) {
        // The first 700 ms of the 3.5 s run are left uncounted, so only the steady state after
        // that is measured.
        if (clock.elapsed() > 700) {
            counting.store(true);
        }
        ++step;
        // step % 8 cycles the hits through all the pads, while pad 0 is also hit on every step.
        padPlayers[static_cast<std::size_t>(step % 8)]->scheduleBuffer(hit);
        padPlayers[0]->scheduleBuffer(hit);
        // Each step moves parameters across their ranges: filter frequency through 300 to 15299 Hz
        // (step 2 gives 300 + 746 = 1046), delay through 0.05 to 0.44 s, reverb mix through 0 to
        // 49, tone gain through -12 to 11, pitch through -600 to 550 and main volume through 0.5
        // to 0.99.
        filter->unit().setFrequency(0, 300.0f + static_cast<float>((step * 373) % 15000));
        delay->unit().setDelayTime(0.05 + 0.01 * (step % 40));
        reverb->unit().setWetDryMix(static_cast<float>(step % 50));
        tone->unit().setGain(1, static_cast<float>(step % 24) - 12.0f);
        timePitch->setPitch(static_cast<float>((step * 50) % 1200) - 600.0f);
        mainMixer->setVolume(0.5f + 0.01f * static_cast<float>(step % 50));
        if (step % 25 == 0) {
            // Start and stop a track: its queue is dropped and its loop rescheduled.
            auto& track = tracks[static_cast<std::size_t>(step / 25 % 3)];
            track->stop();
            track->play();
            loops[static_cast<std::size_t>(step / 25 % 3)]();
        }
        for (auto* node : {pads.get(), mainMixer.get(), effectsOut.get()}) {
            node->takeLevelPeak();
        }
        // Lets events queued to this thread run between steps.
        QCoreApplication::processEvents();
        // With a 15 ms sleep per step, the loop runs at most about 3500 / 15 ≈ 233 steps.
        QThread::msleep(15);
    }
    // Counting stops before the engine stops, so shutdown work on the render thread is not
    // counted.
    counting.store(false);
    const long heapCalls = renderHeapCalls.load();
    const long locks = renderLocks.load();
    const FrameCount rendered = engine.renderedFrames() - renderedBefore;
    const float peak = mainMixer->takeLevelPeak();
    engine.stop();
    // More than 44100 × 3 = 132300 frames must have been rendered in the window, so the device
    // callback kept running throughout.
    EXPECT_GT(rendered, 44100 * 3);
    EXPECT_GT(peak, 0.05f) << "the busy graph should be audible";
    // Any nonzero count on the render thread during the measured window fails the test.
    EXPECT_EQ(heapCalls, 0) << "heap calls on the render thread";
    EXPECT_EQ(locks, 0) << "mutex locks on the render thread";
#endif
}
