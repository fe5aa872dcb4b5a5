/*
 * Records one source of the sound server through PulseAudio's threaded main loop, and hands its
 * interleaved float stereo to the capture function as separate left and right blocks. start()
 * builds the main loop, the context and the record stream while holding the library's lock. It
 * waits on state callbacks that signal the loop, and a time event caps that wait at
 * kConnectTimeout. Any failure unlocks, releases everything and records a CaptureFailure. While
 * running, readable() drains the stream through deliver() on the library's thread, and the state
 * callbacks end the run through lose(), which keeps the first reason under lostMutex_.
 */
#include "audio/devices/PulseSourceCaptureDevice.h"

#include "audio/devices/PulseClient.h"
#include "audio/graph/AudioFormat.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdint>

namespace vorlix::audio {

namespace {

// One frame is a left and a right float, 8 bytes with 4-byte floats; it sizes the server's
// fragments and turns peeked bytes into frames.
constexpr std::size_t kCapturedFrameBytes = 2 * sizeof(float);

QString pulseWords(int error) {
    return QString::fromUtf8(pa_strerror(error));
}

// What a failure of the library says of the server: absent, refusing, without the source.
CaptureFailure failureOfPulseError(int error) {
    // Refused, invalid, terminated and timed-out connections mean no usable server; denied access
    // means refused; a missing entity (the named source) means no input.
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
        return CaptureFailure::noServer;
    case PA_ERR_ACCESS:
        return CaptureFailure::refused;
    case PA_ERR_NOENTITY:
        return CaptureFailure::noInput;
    default:
        return CaptureFailure::other;
    }
}

} // namespace

// The block is clamped to 64..16384 frames, so 10 becomes 64; it sets the length of left_ and
// right_ and so the largest chunk handed over.
PulseSourceCaptureDevice::PulseSourceCaptureDevice(QString sourceName, int blockFrames)
    : sourceName_(std::move(sourceName)), blockFrames_(std::clamp(blockFrames, 64, 16384)) {}

PulseSourceCaptureDevice::~PulseSourceCaptureDevice() {
    stop();
}

bool PulseSourceCaptureDevice::start(CaptureFunction capture, QString* errorText) {
    if (isRunning()) {
        return true;
    }
    // A stream that was lost has running_ false but may still hold its handles; stop() releases
    // them before new ones are made.
    stop();
    capture_ = std::move(capture);
    left_.assign(static_cast<std::size_t>(blockFrames_), 0.0f);
    right_.assign(static_cast<std::size_t>(blockFrames_), 0.0f);
    failure_ = CaptureFailure::none;
    foundNoServer_ = false;
    {
        std::lock_guard lock(lostMutex_);
        lostReason_.clear();
    }
    deadlinePassed_ = false;

    // The lock must be dropped before release() tears the loop down; before the loop exists there
    // is no lock to drop. The flag becomes foundNoServer_.
    auto failStart = [&](CaptureFailure failure, const QString& reason, bool noServer = false) {
        if (mainloop_ != nullptr) {
            pa_threaded_mainloop_unlock(mainloop_);
        }
        release();
        capture_ = nullptr;
        failure_ = failure;
        foundNoServer_ = noServer;
        if (errorText != nullptr) {
            *errorText = reason;
        }
        return false;
    };
    // Only refused or invalid-server errors count as no server found; a timeout or a dropped
    // connection means something took the connection.
    const auto failedWith = [&](int error) {
        return failStart(failureOfPulseError(error), pulseWords(error),
                         error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER);
    };
    // With the library's lock held: waits until `state()` is `ready`. The library's error once
    // the state is no good, a timeout at the limit, or 0.
    const auto awaitReady = [&](auto state, auto ready, auto good) {
        // pa_threaded_mainloop_wait drops the lock while asleep and returns on a callback's
        // signal, so each state change or the deadline reruns these checks; a bad state is
        // reported before the timeout.
        for (auto now = state(); now != ready; now = state()) {
            if (!good(now)) {
                return pa_context_errno(context_);
            }
            if (deadlinePassed_) {
                return static_cast<int>(PA_ERR_TIMEOUT);
            }
            pa_threaded_mainloop_wait(mainloop_);
        }
        return 0;
    };

    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return failStart(CaptureFailure::other, QStringLiteral("out of memory"));
    }
    pa_threaded_mainloop_lock(mainloop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Vorlix");
    if (context_ == nullptr) {
        return failStart(CaptureFailure::other, QStringLiteral("out of memory"));
    }
    pa_context_set_state_callback(context_, &PulseSourceCaptureDevice::contextStateChanged, this);
    // One wake-up at the limit, none before: a wait for a server that hangs costs nothing.
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(kConnectTimeout).count();
    // The timer fires once, kConnectTimeout after now on the library's real-time clock.
    deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(limit),
                                      &PulseSourceCaptureDevice::deadlinePassed, this);
    // Without autospawn no server is launched, so a missing server fails here or in the wait
    // instead of starting one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return failedWith(pa_context_errno(context_));
    }
    // This thread still holds the lock, so the loop's callbacks run only once awaitReady waits.
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        return failStart(CaptureFailure::other, pulseWords(pa_context_errno(context_)));
    }
    if (const int error = awaitReady([&] { return pa_context_get_state(context_); }, PA_CONTEXT_READY,
                                     [](pa_context_state_t now) { return PA_CONTEXT_IS_GOOD(now); })) {
        return failedWith(error);
    }

    // The server converts the source to native-endian 32-bit float at kSampleRate in two channels.
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kSampleRate), 2};
    stream_ = pa_stream_new(context_, "Vorlix capture", &format, nullptr);
    if (stream_ == nullptr) {
        return failedWith(pa_context_errno(context_));
    }
    pa_stream_set_state_callback(stream_, &PulseSourceCaptureDevice::streamStateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseSourceCaptureDevice::readable, this);
    pa_buffer_attr attributes;
    // -1 leaves these sizes to the server.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // The server hands over one block at a time instead of its default of about 2 s.
    attributes.fragsize =
        static_cast<std::uint32_t>(static_cast<std::size_t>(blockFrames_) * kCapturedFrameBytes);
    const QByteArray source = sourceName_.toUtf8();
    // An empty name passes nullptr, the server's default source. ADJUST_LATENCY has the server
    // honour fragsize, for instance 512 frames × 8 = 4096 bytes.
    if (pa_stream_connect_record(stream_, source.isEmpty() ? nullptr : source.constData(), &attributes,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
        return failedWith(pa_context_errno(context_));
    }
    if (const int error = awaitReady([&] { return pa_stream_get_state(stream_); }, PA_STREAM_READY,
                                     [](pa_stream_state_t now) { return PA_STREAM_IS_GOOD(now); })) {
        return failedWith(error);
    }
    // The deadline is freed so it cannot fire during the run; running_ is raised before unlocking,
    // so the first read already sees it.
    pa_threaded_mainloop_get_api(mainloop_)->time_free(deadline_);
    deadline_ = nullptr;
    running_.store(true, std::memory_order_release);
    pa_threaded_mainloop_unlock(mainloop_);
    return true;
}

void PulseSourceCaptureDevice::stop() {
    // Cleared first, so lose() records no reason for a stop the caller asked for.
    running_.store(false, std::memory_order_release);
    release();
    capture_ = nullptr;
}

void PulseSourceCaptureDevice::release() {
    closePulseClient(mainloop_, context_, stream_, {&deadline_});
}

QString PulseSourceCaptureDevice::lostReason() const {
    std::lock_guard lock(lostMutex_);
    return lostReason_;
}

// The library's thread: a running stream ends once, with its reason.
void PulseSourceCaptureDevice::lose(const QString& reason) {
    // The exchange lets only the first loss of a run record its reason; later callbacks find
    // running_ already false.
    if (running_.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard lock(lostMutex_);
        lostReason_ = reason;
    }
}

void PulseSourceCaptureDevice::contextStateChanged(pa_context* context, void* self) {
    auto* device = static_cast<PulseSourceCaptureDevice*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        device->lose(
            QStringLiteral("The sound server went away (%1).").arg(pulseWords(pa_context_errno(context))));
    }
    // The signal wakes awaitReady in start(); with nobody waiting it has no effect.
    pa_threaded_mainloop_signal(device->mainloop_, 0);
}

void PulseSourceCaptureDevice::streamStateChanged(pa_stream* stream, void* self) {
    auto* device = static_cast<PulseSourceCaptureDevice*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        device->lose(QStringLiteral("The sound server ended the input stream (%1).")
                         .arg(pulseWords(pa_context_errno(pa_stream_get_context(stream)))));
    }
    pa_threaded_mainloop_signal(device->mainloop_, 0);
}

void PulseSourceCaptureDevice::deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                              void* self) {
    auto* device = static_cast<PulseSourceCaptureDevice*>(self);
    device->deadlinePassed_ = true;
    pa_threaded_mainloop_signal(device->mainloop_, 0);
}

void PulseSourceCaptureDevice::readable(pa_stream*, std::size_t, void* self) {
    static_cast<PulseSourceCaptureDevice*>(self)->deliver();
}

// The library's thread, with its lock held: everything the stream holds, a block at a time.
void PulseSourceCaptureDevice::deliver() {
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // A failed peek ends the run and leaves the loop without dropping.
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            lose(QStringLiteral("The input stream could not be read (%1).")
                     .arg(pulseWords(pa_context_errno(context_))));
            return;
        }
        // Zero bytes means nothing more is queued.
        if (bytes == 0) {
            return;
        }
        // No data with a size is a hole in the stream: nothing to hand over.
        if (data != nullptr && running_.load(std::memory_order_acquire)) {
            const auto* samples = static_cast<const float*>(data);
            // A trailing partial frame is ignored; 4096 bytes give 512 frames.
            const std::size_t frames = bytes / kCapturedFrameBytes;
            const float* const channels[2] = {left_.data(), right_.data()};
            for (std::size_t done = 0; done < frames;) {
                // Chunks hold at most one block: 1300 frames with 512-frame buffers go out as 512,
                // 512 and 276.
                const std::size_t count = std::min(frames - done, left_.size());
                for (std::size_t i = 0; i < count; ++i) {
                    left_[i] = samples[2 * (done + i)];
                    right_[i] = samples[2 * (done + i) + 1];
                }
                capture_(channels, 2, static_cast<int>(count));
                done += count;
            }
        }
        // Every non-empty peek is dropped, holes and unsent data included, so the stream moves on
        // to its next fragment.
        pa_stream_drop(stream_);
    }
}

} // namespace vorlix::audio
