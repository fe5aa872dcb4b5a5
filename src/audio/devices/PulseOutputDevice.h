#pragma once

#include "audio/devices/AudioDevice.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace vorlix::audio {

// The sound server's default output through PulseAudio's own client library (which
// PipeWire's pulse server speaks too): unlike a blocking write, its stream tells of
// every underrun and of its latency, and its buffering can grow while it plays.
//
// The server asks for audio from the library's thread; the engine renders there in
// blocks of blockFrames(). The stream keeps `bufferBlocks` blocks ahead at first: three
// blocks of 256 frames play clean on a busy machine at about 20 ms from a render to the
// output (two gave underruns every second). After kUnderrunsBeforeGrowing stalls within
// kGrowWindow it keeps more (grownBufferFrames), up to kMaximumBufferFrames: a machine
// that drops a block now and then (a virtual one, say) grows too, not only one that drops
// many.
class PulseOutputDevice final : public AudioDevice {
  public:
    static constexpr int kDefaultBlockFrames = 256;
    static constexpr int kDefaultBufferBlocks = 3;
    static constexpr int kUnderrunsBeforeGrowing = 2;
    static constexpr std::chrono::seconds kGrowWindow{60};
    static constexpr int kMaximumBufferFrames = 8192; // 186 ms

    // The buffering after repeated underruns. Underruns that come close together mean a
    // machine plainly too slow for it: twice as much. Otherwise a block more, or a quarter
    // more in whole blocks once that is larger: every step is latency a player feels, and
    // a machine that stalls now and then needs only a little more room.
    static constexpr std::chrono::seconds kBurstWindow{5};
    // Underruns this close to the first of a run are one stall of the machine, which the
    // server may report more than once; growing counts stalls.
    static constexpr std::chrono::milliseconds kOneStall{250};
    static constexpr int grownBufferFrames(int bufferFrames, int blockFrames, bool burst) {
        const int step = burst ? bufferFrames : blockFrames * std::max(1, bufferFrames / (4 * blockFrames));
        return std::min(bufferFrames + step, kMaximumBufferFrames);
    }

    // Decides, underrun by underrun, when the buffering grows and to what.
    class BufferGrowth {
      public:
        using TimePoint = std::chrono::steady_clock::time_point;
        BufferGrowth() { stalls_.reserve(kUnderrunsBeforeGrowing + 1); }
        // The buffering to keep after an underrun at `now`: `bufferFrames` while nothing
        // calls for more. Allocates nothing.
        int afterUnderrun(TimePoint now, int bufferFrames, int blockFrames);

      private:
        std::vector<TimePoint> stalls_;
        TimePoint lastStall_;
    };

    explicit PulseOutputDevice(int blockFrames = kDefaultBlockFrames,
                               int bufferBlocks = kDefaultBufferBlocks);
    ~PulseOutputDevice() override;
    PulseOutputDevice(const PulseOutputDevice&) = delete;
    PulseOutputDevice& operator=(const PulseOutputDevice&) = delete;

    // Connects to the server and starts the stream; blocks until the server has answered.
    bool start(RenderFunction render, QString* errorText) override;
    void stop() override;
    // False once stopped, and once the server has ended the stream or the connection.
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return blockFrames_; }
    DeviceHealth health() const override;
    // Why the last start failed, in the server's words.
    const QString& failureReason() const { return failureReason_; }

  private:
    static void contextStateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void writeRequested(pa_stream* stream, std::size_t bytes, void* self);
    static void underflowed(pa_stream* stream, void* self);

    void fail(const QString& text);
    void render(std::size_t bytes);
    void noteUnderrun();
    void setBufferFrames(int frames);
    void release();

    RenderFunction render_;
    int blockFrames_;
    int bufferFrames_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;

    // The library's thread.
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<float> interleaved_;
    BufferGrowth growth_;

    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<int> currentBufferFrames_{0};
    mutable std::mutex errorMutex_;
    QString error_;
    QString failureReason_;
};

} // namespace vorlix::audio
