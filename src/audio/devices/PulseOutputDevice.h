#pragma once

#include "audio/devices/AudioDevice.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace vorlix::audio {

// The sound server's default output through PulseAudio's own client library (which
// PipeWire's pulse server speaks too): unlike a blocking write, its stream tells of
// every underrun and of its latency, and its buffering can grow while it plays.
//
// The server asks for audio from the library's thread; the engine renders there in
// blocks of blockFrames(). The stream keeps `bufferBlocks` blocks ahead at first: seven
// blocks of 128 frames, about 20 ms ahead and 21 ms from a render to the output. The
// server takes a block at a time and asks for the next through its main thread, which
// is not scheduled ahead of other work: small blocks leave more of the buffering to
// cover a late request than three of 256 did at the same latency (a minute of the busy
// desk on a loaded machine: about half the underruns). After kUnderrunsBeforeGrowing stalls within
// kGrowWindow it keeps more (grownBufferFrames), up to kMaximumBufferFrames: a machine
// that drops a block now and then (a virtual one, say) grows too, not only one that drops
// many. A stall is often passing (a busy minute at the start), and every frame kept ahead
// makes each pad late: after `cleanPlayBeforeRelaxing` without a stall the buffering
// steps back down (relaxedBufferFrames), one step at a time, never below where it started.
class PulseOutputDevice final : public AudioDevice {
  public:
    static constexpr int kDefaultBlockFrames = 128;
    static constexpr int kDefaultBufferBlocks = 7;
    static constexpr int kUnderrunsBeforeGrowing = 2;
    static constexpr std::chrono::seconds kGrowWindow{60};
    static constexpr int kMaximumBufferFrames = 8192; // 186 ms
    static constexpr std::chrono::milliseconds kCleanPlayBeforeRelaxing{120'000};
    // A server that takes the connection but never answers (stopped, say) is given up on.
    static constexpr std::chrono::seconds kConnectTimeout{5};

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

    // One step back down the ladder that sparse underruns climb: the size that a block or
    // a quarter more grew into this one, and never less than `startingFrames`.
    static constexpr int relaxedBufferFrames(int bufferFrames, int blockFrames, int startingFrames) {
        const int step = blockFrames * std::max(1, bufferFrames / (5 * blockFrames));
        return bufferFrames <= startingFrames ? bufferFrames : std::max(startingFrames, bufferFrames - step);
    }

    // Decides, underrun by underrun, when the buffering grows and to what, and when a
    // stretch of clean play lets it come back down.
    class BufferGrowth {
      public:
        using TimePoint = std::chrono::steady_clock::time_point;
        explicit BufferGrowth(std::chrono::milliseconds cleanPlayBeforeRelaxing = kCleanPlayBeforeRelaxing)
            : cleanPlay_(cleanPlayBeforeRelaxing) {
            stalls_.reserve(kUnderrunsBeforeGrowing + 1);
        }
        // The buffering to keep after an underrun at `now`: `bufferFrames` while nothing
        // calls for more. Allocates nothing.
        int afterUnderrun(TimePoint now, int bufferFrames, int blockFrames);
        // The buffering to keep at `now` when no underrun came since relaxDueAt() was
        // asked: one step less (relaxedBufferFrames) once the clean play has lasted,
        // `bufferFrames` before that or at `startingFrames`.
        int afterCleanPlay(TimePoint now, int bufferFrames, int blockFrames, int startingFrames);
        // When the buffering may step down next: the clean play counts from the last
        // stall or change of the buffering, whichever came later.
        TimePoint relaxDueAt() const { return std::max(lastStall_, lastChange_) + cleanPlay_; }

      private:
        std::vector<TimePoint> stalls_;
        TimePoint lastStall_;
        TimePoint lastChange_;
        std::chrono::milliseconds cleanPlay_;
    };

    explicit PulseOutputDevice(int blockFrames = kDefaultBlockFrames, int bufferBlocks = kDefaultBufferBlocks,
                               std::chrono::milliseconds cleanPlayBeforeRelaxing = kCleanPlayBeforeRelaxing);
    ~PulseOutputDevice() override;
    PulseOutputDevice(const PulseOutputDevice&) = delete;
    PulseOutputDevice& operator=(const PulseOutputDevice&) = delete;

    // Connects to the server and starts the stream; blocks until the server has answered,
    // kConnectTimeout at most.
    bool start(RenderFunction render, QString* errorText) override;
    // As start(), gives up soon after `cancelled` turns true (from another thread), and waits
    // `answerLimit` at most for the server.
    bool start(RenderFunction render, QString* errorText, const std::atomic<bool>* cancelled,
               std::chrono::milliseconds answerLimit = kConnectTimeout);
    void stop() override;
    // Runs on the library's thread when the server ends the stream or the connection.
    // It must neither block nor allocate; set it before start().
    void setLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }
    // False once stopped, and once the server has ended the stream or the connection.
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    bool isRealtime() const noexcept override { return true; }
    int blockFrames() const override { return blockFrames_; }
    DeviceHealth health() const override;
    // Why the last start failed, in the server's words.
    const QString& failureReason() const { return failureReason_; }
    // Whether the last start failed because nothing took the connection: no server runs at
    // its address. A server that took it and then did not answer, or refused us, is there.
    bool foundNoServer() const { return foundNoServer_; }

  private:
    static void contextStateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void writeRequested(pa_stream* stream, std::size_t bytes, void* self);
    static void underflowed(pa_stream* stream, void* self);
    static void startPolled(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time,
                            void* self);
    static void relaxDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* self);

    bool waitForServer(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancelled);
    void fail(const QString& text);
    void render(std::size_t bytes);
    void noteUnderrun();
    void relaxAfterCleanPlay();
    void scheduleRelax();
    void setBufferFrames(int frames);
    void release();

    RenderFunction render_;
    std::function<void()> lostHandler_;
    int blockFrames_;
    const int startingBufferFrames_;
    int bufferFrames_;
    std::chrono::milliseconds cleanPlay_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* startPoll_ = nullptr;
    pa_time_event* relaxTimer_ = nullptr;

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
    bool foundNoServer_ = false;
};

} // namespace vorlix::audio
