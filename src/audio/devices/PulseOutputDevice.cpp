/*
 * Plays the engine's output through a PulseAudio playback stream. start() builds the threaded main
 * loop, the context and the stream, waiting under the loop's lock for each to be ready. From then
 * on the library's thread calls writeRequested, which renders whole blocks and writes them
 * interleaved. It also calls underflowed, which counts underruns and lets BufferGrowth raise the
 * stream's target length; a relax timer later steps it back down. Failures seen by the state
 * callbacks keep the first error, clear running_ and call the lost handler. stop() and every
 * failed start free everything through closePulseClient.
 */
#include "audio/devices/PulseOutputDevice.h"

#include "audio/devices/PulseClient.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace vorlix::audio {

namespace {

// Two floats per frame, so a 128-frame block is 1024 bytes.
constexpr std::size_t kFrameBytes = kChannelCount * sizeof(float);
// How often a start that waits for the server looks whether it should give up.
constexpr std::chrono::milliseconds kStartPoll{50};

// The library's monotonic time `delay` from now (none when it has passed).
pa_usec_t rtclockIn(std::chrono::steady_clock::duration delay) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
    // A delay already past gives the current time instead of a time before it.
    return pa_rtclock_now() + static_cast<pa_usec_t>(std::max<std::int64_t>(0, microseconds));
}

std::uint32_t bytesOf(int frames) {
    return static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(kFrameBytes);
}

pa_buffer_attr bufferAttributes(int bufferFrames, int blockFrames) {
    pa_buffer_attr attributes{};
    // The -1 values leave maxlength and fragsize to the server; fragsize concerns recording only.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // The buffering target, e.g. 896 frames give 7168 bytes.
    attributes.tlength = bytesOf(bufferFrames);
    // Plays as soon as a block is there: at the start, and again at once after an underrun.
    attributes.prebuf = bytesOf(blockFrames);
    attributes.minreq = bytesOf(blockFrames);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

// Like a sound card's own thread: ahead of ordinary work, when the system lets us.
void raiseThreadPriority() {
    // Per thread, so the attempt is made once and its result is not checked: a refused request
    // leaves the thread at normal priority.
    static thread_local bool tried = false;
    if (tried) {
        return;
    }
    tried = true;
    sched_param parameters{};
    // Half the system's highest round-robin priority, and at least 1, e.g. 49 when the highest is
    // 99.
    parameters.sched_priority = std::max(1, sched_get_priority_max(SCHED_RR) / 2);
    pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

} // namespace

// Blocks are clamped to 64 to 4096 frames, and buffering to at least two blocks and at most
// kMaximumBufferFrames. The defaults give 128 × 7 = 896 frames; 4096-frame blocks with 3 blocks
// would give 12288, capped at 8192.
PulseOutputDevice::PulseOutputDevice(int blockFrames, int bufferBlocks,
                                     std::chrono::milliseconds cleanPlayBeforeRelaxing)
    : blockFrames_(std::clamp(blockFrames, 64, 4096)),
      startingBufferFrames_(
          std::clamp(blockFrames_ * std::max(2, bufferBlocks), blockFrames_, kMaximumBufferFrames)),
      bufferFrames_(startingBufferFrames_), cleanPlay_(cleanPlayBeforeRelaxing), growth_(cleanPlay_) {}

PulseOutputDevice::~PulseOutputDevice() {
    stop();
}

bool PulseOutputDevice::start(RenderFunction render, QString* errorText) {
    return start(std::move(render), errorText, nullptr);
}

bool PulseOutputDevice::start(RenderFunction render, QString* errorText, const std::atomic<bool>* cancelled,
                              std::chrono::milliseconds answerLimit) {
    // Frees any earlier connection, so start() can be called again on a started device.
    stop();
    render_ = std::move(render);
    // The scratch buffers are sized here, so render() on the library's thread never allocates.
    left_.assign(static_cast<std::size_t>(blockFrames_), 0.0f);
    right_.assign(static_cast<std::size_t>(blockFrames_), 0.0f);
    interleaved_.assign(static_cast<std::size_t>(blockFrames_) * kChannelCount, 0.0f);
    // Every stream starts from the buffering it was made with, whatever the last one grew to.
    bufferFrames_ = startingBufferFrames_;
    growth_ = BufferGrowth(cleanPlay_);
    underruns_.store(0, std::memory_order_relaxed);
    currentBufferFrames_.store(bufferFrames_, std::memory_order_relaxed);
    {
        std::lock_guard lock(errorMutex_);
        error_.clear();
    }
    failureReason_.clear();
    foundNoServer_ = false;

    // Every call after the loop is locked holds that lock, and release() takes it again itself, so
    // it is dropped first; only the first failure has no loop.
    auto failStart = [&](const QString& reason, bool noServer = false) {
        if (mainloop_ != nullptr) {
            pa_threaded_mainloop_unlock(mainloop_);
        }
        release();
        failureReason_ = reason;
        foundNoServer_ = noServer;
        if (errorText != nullptr) {
            *errorText = QStringLiteral("The audio output could not be opened (pulse: %1).").arg(reason);
        }
        return false;
    };

    // One deadline covers both the context and the stream waits, so answerLimit bounds the whole
    // start.
    const auto deadline = std::chrono::steady_clock::now() + answerLimit;
    const QString noAnswer = QString::fromUtf8(pa_strerror(PA_ERR_TIMEOUT));
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return failStart(QStringLiteral("out of memory"));
    }
    pa_threaded_mainloop_lock(mainloop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Vorlix");
    if (context_ == nullptr) {
        return failStart(QStringLiteral("out of memory"));
    }
    pa_context_set_state_callback(context_, &PulseOutputDevice::contextStateChanged, this);
    // Fires every kStartPoll and wakes the waits, so the deadline and `cancelled` are checked even
    // while the server says nothing.
    startPoll_ =
        pa_context_rttime_new(context_, rtclockIn(kStartPoll), &PulseOutputDevice::startPolled, this);
    // Created disarmed; scheduleRelax() arms it once the buffering has grown.
    relaxTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutputDevice::relaxDue, this);
    // Nothing listens at the server's address, or there is no address to reach.
    const auto connectionFailed = [&] {
        const int error = pa_context_errno(context_);
        return failStart(QString::fromUtf8(pa_strerror(error)),
                         error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER);
    };
    // NOAUTOSPAWN: no server is started on our behalf.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return connectionFailed();
    }
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        return failStart(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
    }
    // Each wake, whether from a state callback or the poll, reads the state again until the
    // context is ready, fails or time runs out.
    for (pa_context_state_t state = pa_context_get_state(context_); state != PA_CONTEXT_READY;
         state = pa_context_get_state(context_)) {
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return connectionFailed();
        }
        if (!waitForServer(deadline, cancelled)) {
            return failStart(noAnswer);
        }
    }

    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kSampleRate), kChannelCount};
    stream_ = pa_stream_new(context_, "Vorlix", &format, nullptr);
    if (stream_ == nullptr) {
        return failStart(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
    }
    pa_stream_set_state_callback(stream_, &PulseOutputDevice::streamStateChanged, this);
    pa_stream_set_write_callback(stream_, &PulseOutputDevice::writeRequested, this);
    pa_stream_set_underflow_callback(stream_, &PulseOutputDevice::underflowed, this);
    // The stream holds what is asked and the server asks for each block as soon as there
    // is room, keeping its own buffering to about a block: of the ways it can set up the
    // path this is the one that played clean under load at the same total latency.
    const pa_buffer_attr attributes = bufferAttributes(bufferFrames_, blockFrames_);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_EARLY_REQUESTS | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    // Set before the stream connects, so a failure that streamStateChanged reports during the wait
    // stays recorded as stopped rather than being overwritten after it.
    running_.store(true, std::memory_order_release);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        running_.store(false, std::memory_order_release);
        return failStart(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
    }
    for (pa_stream_state_t state = pa_stream_get_state(stream_); state != PA_STREAM_READY;
         state = pa_stream_get_state(stream_)) {
        if (!PA_STREAM_IS_GOOD(state)) {
            running_.store(false, std::memory_order_release);
            return failStart(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        }
        if (!waitForServer(deadline, cancelled)) {
            running_.store(false, std::memory_order_release);
            return failStart(noAnswer);
        }
    }
    // Once the stream is ready the poll is no longer needed; the relax timer stays.
    pa_threaded_mainloop_get_api(mainloop_)->time_free(startPoll_);
    startPoll_ = nullptr;
    // The library's thread keeps running after the unlock and from now on drives all rendering.
    pa_threaded_mainloop_unlock(mainloop_);
    return true;
}

// With the library's lock held: waits for its next event, or the start poll's.
bool PulseOutputDevice::waitForServer(std::chrono::steady_clock::time_point deadline,
                                      const std::atomic<bool>* cancelled) {
    // Checked before every wait; the poll timer ends each wait within about kStartPoll, so a
    // cancel is seen that soon.
    if (std::chrono::steady_clock::now() >= deadline ||
        (cancelled != nullptr && cancelled->load(std::memory_order_acquire))) {
        return false;
    }
    pa_threaded_mainloop_wait(mainloop_);
    return true;
}

void PulseOutputDevice::startPolled(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                                    void* self) {
    auto* device = static_cast<PulseOutputDevice*>(self);
    // Re-arms itself, so the poll repeats for as long as start() waits.
    pa_context_rttime_restart(device->context_, event, rtclockIn(kStartPoll));
    pa_threaded_mainloop_signal(device->mainloop_, 0);
}

void PulseOutputDevice::stop() {
    running_.store(false, std::memory_order_release);
    release();
    // Cleared after release(), when the library's thread has ended and can no longer call it.
    render_ = nullptr;
}

void PulseOutputDevice::release() {
    closePulseClient(mainloop_, context_, stream_, {&startPoll_, &relaxTimer_});
}

DeviceHealth PulseOutputDevice::health() const {
    DeviceHealth health;
    health.running = isRunning();
    health.underruns = underruns_.load(std::memory_order_relaxed);
    health.bufferFrames = currentBufferFrames_.load(std::memory_order_relaxed);
    // Without a running stream, or when the server cannot say, latency is estimated from the
    // buffering target alone.
    double streamSeconds = static_cast<double>(health.bufferFrames) / kSampleRate;
    if (health.running && mainloop_ != nullptr) {
        pa_threaded_mainloop_lock(mainloop_);
        pa_usec_t latency = 0;
        int negative = 0;
        if (stream_ != nullptr && pa_stream_get_latency(stream_, &latency, &negative) >= 0) {
            // A negative latency reported by the library counts as none.
            streamSeconds = negative != 0 ? 0.0 : static_cast<double>(latency) * 1e-6;
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }
    // One block more for the block being rendered.
    health.outputLatencySeconds = streamSeconds + static_cast<double>(blockFrames_) / kSampleRate;
    std::lock_guard lock(errorMutex_);
    health.error = error_;
    return health;
}

// Only the first error is kept, so the cause outlives what follows from it; runs on the library's
// thread.
void PulseOutputDevice::fail(const QString& text) {
    running_.store(false, std::memory_order_release);
    {
        std::lock_guard lock(errorMutex_);
        if (error_.isEmpty()) {
            error_ = text;
        }
    }
    if (lostHandler_) {
        lostHandler_();
    }
}

void PulseOutputDevice::contextStateChanged(pa_context* context, void* self) {
    auto* device = static_cast<PulseOutputDevice*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        device->fail(QStringLiteral("The sound server went away (%1).")
                         .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
    }
    // Wakes a waiting start() so it reads the new state.
    pa_threaded_mainloop_signal(device->mainloop_, 0);
}

void PulseOutputDevice::streamStateChanged(pa_stream* stream, void* self) {
    auto* device = static_cast<PulseOutputDevice*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        device->fail(
            QStringLiteral("The sound server ended the output stream (%1).")
                .arg(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))))));
    }
    pa_threaded_mainloop_signal(device->mainloop_, 0);
}

void PulseOutputDevice::writeRequested(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseOutputDevice*>(self)->render(bytes);
}

void PulseOutputDevice::underflowed(pa_stream*, void* self) {
    static_cast<PulseOutputDevice*>(self)->noteUnderrun();
}

// The library's thread, with its lock held: whole blocks until the request is met.
void PulseOutputDevice::render(std::size_t bytes) {
    // After stop() there is no render function, so a late request writes nothing.
    if (!render_ || stream_ == nullptr) {
        return;
    }
    raiseThreadPriority();
    const std::size_t blockBytes = bytesOf(blockFrames_);
    // Whole blocks only, so a request is rounded up, e.g. 1500 bytes with 1024-byte blocks writes
    // 2048; a failed write drops the rest of the request.
    for (std::size_t written = 0; written < bytes; written += blockBytes) {
        float* channels[kChannelCount] = {left_.data(), right_.data()};
        render_(channels, blockFrames_);
        for (int frame = 0; frame < blockFrames_; ++frame) {
            interleaved_[2 * static_cast<std::size_t>(frame)] = left_[static_cast<std::size_t>(frame)];
            interleaved_[2 * static_cast<std::size_t>(frame) + 1] = right_[static_cast<std::size_t>(frame)];
        }
        if (pa_stream_write(stream_, interleaved_.data(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
    }
}

void PulseOutputDevice::noteUnderrun() {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    // A repeated or too-early underrun leaves the buffering as it is.
    const int grown = growth_.afterUnderrun(std::chrono::steady_clock::now(), bufferFrames_, blockFrames_);
    if (grown != bufferFrames_) {
        setBufferFrames(grown);
    }
    // Every underrun moves the relax time later, so clean play is counted again from here.
    scheduleRelax();
}

void PulseOutputDevice::relaxDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutputDevice*>(self)->relaxAfterCleanPlay();
}

// The library's thread, between the server's requests.
void PulseOutputDevice::relaxAfterCleanPlay() {
    const int relaxed = growth_.afterCleanPlay(std::chrono::steady_clock::now(), bufferFrames_, blockFrames_,
                                               startingBufferFrames_);
    if (relaxed != bufferFrames_) {
        setBufferFrames(relaxed);
    }
    scheduleRelax();
}

// The relax timer wakes the library's thread when the buffering may next step down, and
// rests while the buffering is where it started.
void PulseOutputDevice::scheduleRelax() {
    if (relaxTimer_ == nullptr) {
        return;
    }
    // Fires at relaxDueAt(); a time already past fires at once, and PA_USEC_INVALID disarms the
    // timer.
    pa_context_rttime_restart(context_, relaxTimer_,
                              bufferFrames_ > startingBufferFrames_
                                  ? rtclockIn(growth_.relaxDueAt() - std::chrono::steady_clock::now())
                                  : PA_USEC_INVALID);
}

int PulseOutputDevice::BufferGrowth::afterUnderrun(TimePoint now, int bufferFrames, int blockFrames) {
    // Reports within kOneStall of the last counted stall are one stall; lastStall_ does not move
    // for them.
    if (now - lastStall_ < kOneStall) {
        return bufferFrames;
    }
    lastStall_ = now;
    // Stalls older than kGrowWindow no longer count.
    std::erase_if(stalls_, [&](const TimePoint& time) { return now - time > kGrowWindow; });
    stalls_.push_back(now);
    // With kUnderrunsBeforeGrowing at 2, a single stall changes nothing.
    if (static_cast<int>(stalls_.size()) < kUnderrunsBeforeGrowing) {
        return bufferFrames;
    }
    // Burst when the oldest counted stall is within kBurstWindow. From 896 frames with 128-frame
    // blocks, a burst doubles to 1792; otherwise the step is 128 × max(1, 896 / 512) = 128, giving
    // 1024. From 4096, the sparse step is 128 × 8, giving 5120.
    const bool burst = now - stalls_.front() <= kBurstWindow;
    // Cleared, so each further growth needs a fresh run of stalls.
    stalls_.clear();
    const int grown = grownBufferFrames(bufferFrames, blockFrames, burst);
    if (grown != bufferFrames) {
        // Only a real change resets the clean-play count; at the cap it keeps running.
        lastChange_ = now;
    }
    return grown;
}

int PulseOutputDevice::BufferGrowth::afterCleanPlay(TimePoint now, int bufferFrames, int blockFrames,
                                                    int startingFrames) {
    // No step while at or below the start, or before the clean play has lasted.
    if (bufferFrames <= startingFrames || now < relaxDueAt()) {
        return bufferFrames;
    }
    lastChange_ = now;
    // E.g. from 1024 frames with 128-frame blocks and a start of 896, the step is 128 × max(1,
    // 1024 / 640) = 128, giving 896; from 5120 the step is 1024, giving 4096.
    return relaxedBufferFrames(bufferFrames, blockFrames, startingFrames);
}

// Also published through currentBufferFrames_ for health() on the main thread.
void PulseOutputDevice::setBufferFrames(int frames) {
    bufferFrames_ = frames;
    currentBufferFrames_.store(frames, std::memory_order_relaxed);
    const pa_buffer_attr attributes = bufferAttributes(frames, blockFrames_);
    // The request goes to the server without waiting for its answer; only our reference to the
    // operation is dropped.
    if (pa_operation* operation = pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}

} // namespace vorlix::audio
