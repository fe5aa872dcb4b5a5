/*
 * Tests TimePitchProcessor, which changes speed by a rate and pitch by cents on a stereo stream
 * pulled from a PullSource. The fixture prepares the processor at 44.1 kHz for the largest render
 * block before each test. Each test then calls setRate and setPitch between process() calls and
 * inspects the rendered output. The checks cover exact pass-through, the slope of output frames
 * against input frames, the dominant frequency, clicks (the largest step between neighbouring
 * samples), dropouts (the quietest RMS window) and finite, bounded values. The allocation tests
 * rely on the replaced global allocation functions above the test namespace. Those functions count
 * heap calls only while the rendering thread has set countingHeap, and each test expects no calls
 * during steady work or during setting changes.
 */
#include "audio/units/TimePitchProcessor.h"

#include "audio/support/TestPullSources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <numbers>
#include <string>
#include <vector>

// Allocation accounting for the render-thread checks. Every global operator new/delete form is replaced;
// on glibc without a sanitizer the malloc family is wrapped too, because Rubber Band allocates its
// buffers with posix_memalign rather than new. Only calls made on a thread that has set `countingHeap`
// are counted.
namespace {
// This flag is thread_local, so allocations made on other threads are never counted. Only
// countedRender sets it, and only around process().
thread_local bool countingHeap = false;
std::atomic<long> operatorNewCalls{0};
std::atomic<long> operatorDeleteCalls{0};
std::atomic<long> mallocCalls{0};
std::atomic<long> freeCalls{0};

// A request for zero bytes becomes one byte, so each call returns a distinct non-null block. When
// the malloc wrappers below are active, std::malloc reaches them too, so one counted new also
// raises mallocCalls. The tests only compare against zero or take differences, so the double count
// does not change their outcome.
void* countedNew(std::size_t size) {
    if (countingHeap) {
        ++operatorNewCalls;
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// The alignment is raised to at least the size of a pointer, because posix_memalign rejects
// anything smaller. For example, align_val_t(4) on a 64-bit target becomes 8.
void* countedAlignedNew(std::size_t size, std::align_val_t alignment) {
    if (countingHeap) {
        ++operatorNewCalls;
    }
    void* block = nullptr;
    const std::size_t bytes = std::max(sizeof(void*), static_cast<std::size_t>(alignment));
    if (posix_memalign(&block, bytes, size == 0 ? 1 : size) == 0) {
        return block;
    }
    throw std::bad_alloc();
}

// A null pointer is not counted, because deleting null does nothing. std::free releases blocks
// from both the malloc path and the posix_memalign path.
void countedDelete(void* block) noexcept {
    if (countingHeap && block != nullptr) {
        ++operatorDeleteCalls;
    }
    std::free(block);
}
} // namespace

// Every form, including the array, aligned and nothrow forms, routes to the same three helpers, so
// counting and freeing stay paired.
void* operator new(std::size_t size) {
    return countedNew(size);
}
void* operator new[](std::size_t size) {
    return countedNew(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return countedAlignedNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return countedAlignedNew(size, alignment);
}
// The nothrow forms turn bad_alloc into nullptr, as the nothrow contract requires.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return countedAlignedNew(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return countedAlignedNew(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
// The sized and aligned deletes ignore their extra arguments, because std::free needs neither.
void operator delete(void* block) noexcept {
    countedDelete(block);
}
void operator delete[](void* block) noexcept {
    countedDelete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    countedDelete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    countedDelete(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    countedDelete(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    countedDelete(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    countedDelete(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    countedDelete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    countedDelete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    countedDelete(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    countedDelete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    countedDelete(block);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers interpose malloc themselves, so under them only operator new and delete are replaced
// and counted.
#define VORLIX_SANITIZER_OWNS_MALLOC 1
#endif

#if defined(__GLIBC__) && !defined(VORLIX_SANITIZER_OWNS_MALLOC)
// glibc exports these __libc_ entry points, so the wrappers below can reach the real allocator
// without calling themselves.
#define VORLIX_COUNTS_MALLOC 1
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

// Each wrapper counts first and then forwards. realloc counts as one call whether it grows,
// shrinks or frees.
void* malloc(std::size_t size) noexcept {
    if (countingHeap) {
        ++mallocCalls;
    }
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    if (countingHeap) {
        ++mallocCalls;
    }
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
    if (countingHeap) {
        ++mallocCalls;
    }
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    if (countingHeap) {
        ++mallocCalls;
    }
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    if (countingHeap) {
        ++mallocCalls;
    }
    return __libc_memalign(alignment, size);
}
// The alignment is checked here, before forwarding. A value below pointer size, or one that is not
// a power of two, gives EINVAL: for 24, 24 & 23 is 16, not 0. A rejected call has already been
// counted.
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
    if (countingHeap) {
        ++mallocCalls;
    }
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : ENOMEM;
}
// Like countedDelete, free(nullptr) is not counted.
void free(void* block) noexcept {
    if (countingHeap && block != nullptr) {
        ++freeCalls;
    }
    __libc_free(block);
}
}
#endif

namespace vorlix::audio {
namespace {

constexpr double kPitchRate = 44100.0;
// The processor is prepared for the largest block, so every block size used below must stay at or
// under kMaxRenderFrames.
constexpr int kPrepareFrames = kMaxRenderFrames;

using test::NoiseSource;
// An endless sine, the same on both channels.
using SineSource = test::ToneSource;

// Output collects the channels across several render calls, so a check sees one continuous signal
// across setting changes.
struct Output {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders `blocks` blocks of `frames` and appends them to `output`.
void render(TimePitchProcessor& processor, PullSource& source, int frames, int blocks, Output& output) {
    // The same scratch buffers are filled by every block and then appended to the output, so their
    // allocation happens before any process() call.
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    float* channels[] = {left.data(), right.data()};
    for (int b = 0; b < blocks; ++b) {
        processor.process(source, channels, frames);
        output.left.insert(output.left.end(), left.begin(), left.end());
        output.right.insert(output.right.end(), right.begin(), right.end());
    }
}

// The result is rounded up. For example, 0.3 s in 256-frame blocks is 13230 / 256 = 51.7, which
// gives 52 blocks.
int blocksFor(double seconds, int frames) {
    return static_cast<int>(std::ceil(seconds * kPitchRate / frames));
}

// A sine of amplitude A at f Hz moves at most A·2πf/rate per sample, so a larger neighbour
// difference marks a click. A vector of fewer than two samples gives 0.
float largestStep(const std::vector<float>& samples) {
    float largest = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    }
    return largest;
}

// Crossfading two versions of the same tone out of phase dips the level by up to about 80 % in a
// 256-frame window; a gap or a silent path goes lower.
constexpr double kGapFraction = 0.15;

// Lowest RMS over consecutive windows: catches gaps and dropouts that a step bound would miss.
double quietestWindow(const std::vector<float>& samples, std::size_t window) {
    // The windows do not overlap, and a trailing partial window is ignored. A vector shorter than
    // one window returns the maximum double, which passes any lower bound.
    double quietest = std::numeric_limits<double>::max();
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        quietest = std::min(quietest, test::rms(samples.data() + at, window));
    }
    return quietest;
}

// Frequency of the strongest partial between `lowHz` and `highHz`: a Hann-windowed Goertzel scan in 1 Hz
// steps, then refined around the best bin.
double dominantFrequency(const float* samples, std::size_t count, double lowHz, double highHz) {
    // The Hann taper keeps leakage from strong neighbouring content from hiding the peak. It
    // divides by count - 1, so count must exceed 1.
    std::vector<double> windowed(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                 static_cast<double>(count - 1));
        windowed[i] = samples[i] * hann;
    }
    const auto power = [&](double frequency) {
        // This is the Goertzel recurrence s = x + 2cos(ω)·s1 - s2. The power s1² + s2² -
        // coefficient·s1·s2 is valid at any frequency, not only at whole DFT bins.
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / kPitchRate);
        double previous = 0.0;
        double beforePrevious = 0.0;
        for (double x : windowed) {
            const double current = x + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        return previous * previous + beforePrevious * beforePrevious -
               coefficient * previous * beforePrevious;
    };
    // The range is scanned inclusively and a tie keeps the first frequency. Because the step
    // accumulates in floating point, the top end may be skipped.
    const auto strongest = [&](double from, double to, double step) {
        double best = from;
        double bestPower = -1.0;
        for (double frequency = from; frequency <= to; frequency += step) {
            const double p = power(frequency);
            if (p > bestPower) {
                bestPower = p;
                best = frequency;
            }
        }
        return best;
    };
    // The coarse pass evaluates 1401 points from 100 to 1500 Hz. The fine pass then evaluates
    // about 201 points within ±1 Hz of the coarse peak, at 0.01 Hz resolution, which is far below
    // the 1 % tolerances used.
    const double coarse = strongest(lowHz, highHz, 1.0);
    return strongest(coarse - 1.0, coarse + 1.0, 0.01);
}

class TimePitchProcessorTest : public ::testing::Test {
  protected:
    // The first test never calls a setter, so it relies on a freshly prepared processor starting
    // in its neutral, bypassed state.
    void SetUp() override { processor.prepare(kPitchRate, kPrepareFrames); }

    TimePitchProcessor processor;
};

// Both generators start from the same state, so the test draws two reference values per frame,
// left then right, to replay what source wrote. The block sizes include 1 and kMaxRenderFrames,
// the two ends of the range.
TEST_F(TimePitchProcessorTest, NeutralSettingsPassInputThroughWithOnePullOfTheBlockSize) {
    NoiseSource source;
    NoiseSource reference;
    for (int frames : {1, 64, 333, 512, kMaxRenderFrames}) {
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(static_cast<std::size_t>(frames));
        float* channels[] = {left.data(), right.data()};
        source.pulls.clear();
        processor.process(source, channels, frames);

        // Exactly one pull of the block size means bypass neither reads ahead nor splits the
        // request.
        ASSERT_EQ(source.pulls, std::vector<int>{frames}) << frames;
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(left[static_cast<std::size_t>(i)], reference.next()) << frames << " frame " << i;
            ASSERT_EQ(right[static_cast<std::size_t>(i)], reference.next()) << frames << " frame " << i;
        }
        EXPECT_TRUE(processor.isBypassed());
    }
}

// expectedHz is the output frequency expected for a 440 Hz input.
struct StretchCase {
    const char* name;
    float rate;
    float cents;
    double expectedHz;
};

class TimePitchStretchTest : public TimePitchProcessorTest,
                             public ::testing::WithParamInterface<StretchCase> {};

// Output length follows 1 / rate and frequency follows the cents, each independent of the other.
TEST_P(TimePitchStretchTest, LengthFollowsRateAndFrequencyFollowsPitch) {
    const StretchCase& setting = GetParam();
    processor.setRate(setting.rate);
    processor.setPitch(setting.cents);
    SineSource source(440.0, 0.5f);
    constexpr int kFrames = 512;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    float* channels[] = {left.data(), right.data()};
    std::vector<float> output;

    // Slope of output frames against input frames consumed, once the stretcher runs steadily.
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
    int points = 0;
    long long produced = 0;
    // The loop runs until 2 s of input have been consumed. Points before 0.25 s are skipped, so
    // start-up latency does not bend the fit. The expected slope is 1 / rate; for example, rate
    // 1.25 gives 0.8 output frames per input frame.
    while (source.framesPulled < static_cast<long long>(2.0 * kPitchRate)) {
        processor.process(source, channels, kFrames);
        produced += kFrames;
        output.insert(output.end(), left.begin(), left.end());
        if (source.framesPulled > static_cast<long long>(0.25 * kPitchRate)) {
            const auto x = static_cast<double>(source.framesPulled);
            const auto y = static_cast<double>(produced);
            sumX += x;
            sumY += y;
            sumXX += x * x;
            sumXY += x * y;
            ++points;
        }
    }
    ASSERT_GT(points, 20);
    // This is the ordinary least-squares slope. More than 20 points keeps the denominator away
    // from zero.
    const double slope = (points * sumXY - sumX * sumY) / (points * sumXX - sumX * sumX);
    EXPECT_NEAR(slope * setting.rate, 1.0, 0.01) << "output frames per input frame " << slope;

    // The last 16384 frames, about 0.37 s, are taken from steady output. The 100–1500 Hz search
    // covers every target, from 220 Hz up to 440·2^0.25 ≈ 523 Hz.
    constexpr std::size_t kWindow = 16384;
    ASSERT_GE(output.size(), kWindow);
    const double frequency =
        dominantFrequency(output.data() + output.size() - kWindow, kWindow, 100.0, 1500.0);
    EXPECT_NEAR(frequency / setting.expectedHz, 1.0, 0.01) << frequency << " Hz";
    EXPECT_FALSE(processor.isBypassed());
    EXPECT_LE(source.largestPull, kMaxRenderFrames);
}

// Each case's name becomes the test name suffix, so a failure names its setting.
INSTANTIATE_TEST_SUITE_P(
    Settings, TimePitchStretchTest,
    ::testing::Values(StretchCase{"Faster", 1.25f, 0.0f, 440.0}, StretchCase{"Slower", 0.5f, 0.0f, 440.0},
                      StretchCase{"Double", 2.0f, 0.0f, 440.0},
                      StretchCase{"MinorThirdUp", 1.0f, 300.0f, 440.0 * std::exp2(0.25)},
                      StretchCase{"OctaveDown", 1.0f, -1200.0f, 220.0},
                      StretchCase{"FasterAndUp", 1.25f, 300.0f, 440.0 * std::exp2(0.25)}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
    const char* name;
    float rate;
    float cents;
    int frames;
};

class TimePitchSwitchTest : public TimePitchProcessorTest,
                            public ::testing::WithParamInterface<SwitchCase> {};

// Neutral -> setting -> neutral on a steady sine: no step larger than the tones' own, and no dropout.
TEST_P(TimePitchSwitchTest, EnteringAndLeavingProcessingDoesNotClick) {
    const SwitchCase& setting = GetParam();
    constexpr float kAmplitude = 0.5f;
    SineSource source(440.0, kAmplitude);
    Output output;

    // The sequence is 0.3 s neutral, then one block after the change to show bypass ending at
    // once, then 0.6 s processing, then 0.3 s neutral again.
    render(processor, source, setting.frames, blocksFor(0.3, setting.frames), output);
    EXPECT_TRUE(processor.isBypassed());

    processor.setRate(setting.rate);
    processor.setPitch(setting.cents);
    render(processor, source, setting.frames, 1, output);
    EXPECT_FALSE(processor.isBypassed());
    render(processor, source, setting.frames, blocksFor(0.6, setting.frames), output);

    processor.setRate(1.0f);
    processor.setPitch(0.0f);
    render(processor, source, setting.frames, blocksFor(0.3, setting.frames), output);
    EXPECT_TRUE(processor.isBypassed());

    // The highest tone present sets the allowed step, so a pitch rise widens the bound while -700
    // cents keeps 440 Hz. At 440 Hz: 0.5·2π·440/44100 ≈ 0.031, and 1.5 times that is about 0.047.
    const double highestHz = 440.0 * std::max(1.0, std::exp2(setting.cents / 1200.0));
    const double ownStep = kAmplitude * 2.0 * std::numbers::pi * highestHz / kPitchRate;
    EXPECT_LE(largestStep(output.left), 1.5 * ownStep);
    EXPECT_LE(largestStep(output.right), 1.5 * ownStep);
    // A sine's RMS is A/√2 ≈ 0.354, so the quietest window must reach about 0.053. The upper bound
    // of 1.2 times catches two paths summed at full level.
    const double steadyRms = kAmplitude / std::numbers::sqrt2;
    EXPECT_GE(quietestWindow(output.left, 256), kGapFraction * steadyRms);
    EXPECT_LE(test::rms(output.left), 1.2 * steadyRms);
}

INSTANTIATE_TEST_SUITE_P(Settings, TimePitchSwitchTest,
                         ::testing::Values(SwitchCase{"ThirdUp", 1.0f, 300.0f, 256},
                                           SwitchCase{"Faster", 1.25f, 0.0f, 256},
                                           SwitchCase{"SlowerAndLowerInShortBlocks", 0.8f, -700.0f, 64},
                                           SwitchCase{"ThirdUpInLongBlocks", 1.0f, 300.0f, kMaxRenderFrames}),
                         [](const auto& info) { return std::string(info.param.name); });

// Flipping every block interrupts crossfades half way; each must still finish without a jump.
TEST_F(TimePitchProcessorTest, TogglingEveryBlockStaysContinuous) {
    constexpr float kAmplitude = 0.5f;
    constexpr int kFrames = 128;
    SineSource source(440.0, kAmplitude);
    Output output;
    // Even blocks ask for +300 cents and odd blocks for 0, so the target changes every 128 frames,
    // before any crossfade can end. That is ceil(516.8) = 517 blocks.
    for (int b = 0; b < blocksFor(1.5, kFrames); ++b) {
        processor.setPitch(b % 2 == 0 ? 300.0f : 0.0f);
        render(processor, source, kFrames, 1, output);
    }
    processor.setPitch(0.0f);
    render(processor, source, kFrames, blocksFor(0.1, kFrames), output);

    EXPECT_TRUE(processor.isBypassed());
    // The bound uses the raised tone, 440·2^0.25 ≈ 523 Hz, the fastest one present.
    const double ownStep = kAmplitude * 2.0 * std::numbers::pi * 440.0 * std::exp2(0.25) / kPitchRate;
    EXPECT_LE(largestStep(output.left), 1.5 * ownStep);
    EXPECT_GE(quietestWindow(output.left, 256), kGapFraction * kAmplitude / std::numbers::sqrt2);
}

// While the stage runs, pitch moves (across 0 cents too) glide in the resampler and the stretcher only
// changes its time ratio: no jump, no gap, and back at 0 cents the tone is the input's again.
TEST_F(TimePitchProcessorTest, PitchMovesWhileRunningStayContinuous) {
    constexpr float kAmplitude = 0.5f;
    constexpr int kFrames = 256;
    SineSource source(440.0, kAmplitude);
    // Rate 1.25 keeps the stage running even at 0 cents, which is why isBypassed is still false at
    // the end.
    processor.setRate(1.25f);
    Output output;
    render(processor, source, kFrames, blocksFor(0.4, kFrames), output);
    for (const float cents : {300.0f, -300.0f, 1200.0f, 0.0f}) {
        processor.setPitch(cents);
        render(processor, source, kFrames, blocksFor(0.4, kFrames), output);
    }

    EXPECT_FALSE(processor.isBypassed());
    // The bound uses 880 Hz, the +1200 cents tone, which is the highest in the sequence.
    const double ownStep = kAmplitude * 2.0 * std::numbers::pi * 880.0 / kPitchRate;
    EXPECT_LE(largestStep(output.left), 1.5 * ownStep);
    EXPECT_GE(quietestWindow(output.left, 256), kGapFraction * kAmplitude / std::numbers::sqrt2);
    // The last 0.4 s, 69 blocks or 17664 frames, are at 0 cents. The final 8192 frames lie inside
    // them and should carry 440 Hz again.
    constexpr std::size_t kWindow = 8192;
    const double frequency =
        dominantFrequency(output.left.data() + output.left.size() - kWindow, kWindow, 100.0, 1500.0);
    EXPECT_NEAR(frequency / 440.0, 1.0, 0.01) << frequency << " Hz";
}

// After reset(), nothing read ahead during a crossfade may leak into the next block.
TEST_F(TimePitchProcessorTest, ResetDropsInputReadAheadForACrossfade) {
    NoiseSource source;
    Output output;
    // Twenty blocks at rate 2 and then one at rate 1 leave the processor in the middle of a
    // crossfade back. That crossfade has read input ahead when reset() arrives.
    processor.setRate(2.0f);
    render(processor, source, 256, 20, output);
    processor.setRate(1.0f);
    render(processor, source, 256, 1, output);
    processor.reset();
    ASSERT_TRUE(processor.isBypassed());

    // A copy of the source taken after reset predicts exactly what the next pulls produce.
    // Sample-for-sample equality shows that no frame buffered before the reset reaches the output.
    NoiseSource reference = source;
    source.pulls.clear();
    Output after;
    render(processor, source, 256, 3, after);
    EXPECT_EQ(source.pulls, (std::vector<int>{256, 256, 256}));
    for (std::size_t i = 0; i < after.left.size(); ++i) {
        ASSERT_EQ(after.left[i], reference.next()) << i;
        ASSERT_EQ(after.right[i], reference.next()) << i;
    }
}

// The rate is clamped to [1/32, 32] and the pitch to ±2400 cents. NaN leaves the previous value,
// so each NaN case depends on the case before it.
TEST_F(TimePitchProcessorTest, SettersClampAndIgnoreNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        float expected;
    };
    for (const Case& c : {Case{1.5f, 1.5f}, Case{nan, 1.5f}, Case{100.0f, 32.0f}, Case{inf, 32.0f},
                          Case{0.0f, 1.0f / 32.0f}, Case{-3.0f, 1.0f / 32.0f}}) {
        processor.setRate(c.value);
        EXPECT_EQ(processor.rate(), c.expected) << c.value;
    }
    for (const Case& c :
         {Case{-250.0f, -250.0f}, Case{nan, -250.0f}, Case{9000.0f, 2400.0f}, Case{-inf, -2400.0f}}) {
        processor.setPitch(c.value);
        EXPECT_EQ(processor.pitch(), c.expected) << c.value;
    }
}

// Every corner of the range, held and then jumped between, keeps the output finite and bounded.
TEST_F(TimePitchProcessorTest, ExtremeSettingsStayFinite) {
    struct Setting {
        float rate;
        float cents;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN pair should keep the preceding corner, rate 1/32 and -2400 cents, rather than
    // produce NaN output.
    const Setting settings[] = {{32.0f, 0.0f},        {32.0f, 2400.0f},        {32.0f, -2400.0f},
                                {1.0f / 32.0f, 0.0f}, {1.0f / 32.0f, 2400.0f}, {1.0f / 32.0f, -2400.0f},
                                {nan, nan},           {1.0f, 2400.0f},         {1.0f, -2400.0f}};
    SineSource source(440.0, 0.5f);
    // An odd block size of 37 exercises internal buffering that does not line up with powers of
    // two.
    for (int frames : {512, 37}) {
        for (const Setting& setting : settings) {
            processor.setRate(setting.rate);
            processor.setPitch(setting.cents);
            Output output;
            render(processor, source, frames, blocksFor(0.15, frames), output);
            ASSERT_TRUE(test::allFinite(output.left.data(), output.left.size()))
                << setting.rate << " " << setting.cents;
            ASSERT_TRUE(test::allFinite(output.right.data(), output.right.size()));
            // The peak is the larger of the maximum and the negated minimum. The bound of 2 is
            // four times the input amplitude.
            const float peak = std::max(*std::max_element(output.left.begin(), output.left.end()),
                                        -*std::min_element(output.left.begin(), output.left.end()));
            EXPECT_LT(peak, 2.0f) << setting.rate << " " << setting.cents;
        }
    }
}

class TimePitchAllocationTest : public TimePitchProcessorTest {
  protected:
    // Runs `blocks` blocks with heap accounting on; returns the number of heap calls made.
    long countedRender(PullSource& source, int frames, int blocks,
                       const std::function<void(int)>& beforeBlock = {}) {
        // The buffers are allocated before counting starts, so they never count.
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(static_cast<std::size_t>(frames));
        float* channels[] = {left.data(), right.data()};
        const long before = heapCalls();
        for (int b = 0; b < blocks; ++b) {
            if (beforeBlock) {
                beforeBlock(b);
            }
            // Counting covers only process(). The setters in beforeBlock run with counting off, so
            // any allocation they make is not charged.
            countingHeap = true;
            processor.process(source, channels, frames);
            countingHeap = false;
        }
        return heapCalls() - before;
    }

    // Without the malloc wrappers, the two malloc counters stay 0 and the sum covers operator new
    // and delete alone.
    static long heapCalls() { return operatorNewCalls + operatorDeleteCalls + mallocCalls + freeCalls; }
};

TEST_F(TimePitchAllocationTest, SteadyProcessingDoesNotTouchTheHeap) {
    processor.setRate(1.25f);
    processor.setPitch(300.0f);
    SineSource source(440.0, 0.5f);
    constexpr int kFrames = 512;
    // This warm-up second is rendered but its count is discarded, so growth on the first blocks
    // does not fail the check.
    countedRender(source, kFrames, blocksFor(1.0, kFrames));

    EXPECT_EQ(countedRender(source, kFrames, blocksFor(10.0, kFrames)), 0);

    // mallinfo2 gives a second check that does not depend on the wrappers: bytes in use (uordblks)
    // and mmapped bytes (hblkhd) must not change over 30 s.
    const struct mallinfo2 before = ::mallinfo2();
    countedRender(source, kFrames, blocksFor(30.0, kFrames));
    const struct mallinfo2 after = ::mallinfo2();
    EXPECT_EQ(after.uordblks, before.uordblks);
    EXPECT_EQ(after.hblkhd, before.hblkhd);
#ifndef VORLIX_COUNTS_MALLOC
    GTEST_LOG_(INFO) << "malloc is owned by a sanitizer here; only operator new/delete were counted";
#endif
}

// prepare() grows Rubber Band's buffers for these moves, so even the first of each stays off the heap.
// They stay within rates 0.5..2 and an octave either way: past a combined speed-up of about 5x Rubber
// Band changes its FFT size, and that reallocates inside process().
TEST_F(TimePitchAllocationTest, MusicalMovesAndBypassSwitchesDoNotTouchTheHeap) {
    SineSource source(440.0, 0.5f);
    constexpr int kFrames = 256;
    // The 600 blocks form phases of 25. Phase 0 is neutral. Phase 1 ramps pitch from -1200 in
    // 100-cent steps. Phase 2 ramps rate from 0.5 in steps of 0.06. Phase 3 jumps pitch and
    // alternates the rate.
    const long calls = countedRender(source, kFrames, 600, [this](int block) {
        const int phase = block / 25;
        if (phase % 4 == 0) {
            processor.setRate(1.0f);
            processor.setPitch(0.0f);
        } else if (phase % 4 == 1) {
            processor.setPitch(static_cast<float>(-1200 + (block % 25) * 100));
        } else if (phase % 4 == 2) {
            processor.setRate(0.5f + 0.06f * static_cast<float>(block % 25));
        } else {
            // For example, block 75: 75·37 = 2775, and 2775 mod 2400 = 375, giving -825 cents. The
            // block is odd, so the rate is 1.9.
            processor.setPitch(static_cast<float>(((block * 37) % 2400) - 1200));
            processor.setRate(block % 2 == 0 ? 0.5f : 1.9f);
        }
    });
    EXPECT_EQ(calls, 0);
}

// The far ends of what prepare() grows: time ratios (pitch scale / rate) from 0.2 to the longest prepared
// one, with the widest pitches. Faster ratios change Rubber Band's FFT size, which reallocates.
TEST_F(TimePitchAllocationTest, LongStretchesAndWidePitchesDoNotTouchTheHeap) {
    struct Setting {
        float rate;
        float cents;
    };
    // The time ratio is 2^(cents/1200) / rate. {0.5, 2400} gives 4 / 0.5 = 8, and {5, 0} gives
    // 0.2. The last entry repeats the first, so returning to a setting after the others is also
    // checked. At 20 blocks each, this is 160 blocks.
    static constexpr Setting kSettings[] = {{0.5f, 2400.0f}, {0.25f, 1200.0f}, {5.0f, 0.0f}, {2.5f, -1200.0f},
                                            {1.0f, 2400.0f}, {1.0f, -2400.0f}, {1.0f, 0.0f}, {0.5f, 2400.0f}};
    constexpr int kBlocksPerSetting = 20;
    SineSource source(440.0, 0.5f);
    const long calls = countedRender(source, 256, static_cast<int>(std::size(kSettings)) * kBlocksPerSetting,
                                     [this](int block) {
                                         const Setting& setting = kSettings[block / kBlocksPerSetting];
                                         processor.setRate(setting.rate);
                                         processor.setPitch(setting.cents);
                                     });
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace vorlix::audio
