/*
 * Tears down a threaded PulseAudio client in order: timers, then the stream, then the context, all
 * under the loop's lock, and finally the loop itself.
 */
#include "audio/devices/PulseClient.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace vorlix::audio {

void closePulseClient(pa_threaded_mainloop*& mainloop, pa_context*& context, pa_stream*& stream,
                      std::initializer_list<pa_time_event**> timers) {
    if (mainloop == nullptr) {
        return;
    }
    // Holding the lock keeps the library's thread out of every callback while they are cleared and
    // the objects are freed.
    pa_threaded_mainloop_lock(mainloop);
    for (pa_time_event** timer : timers) {
        if (*timer != nullptr) {
            pa_threaded_mainloop_get_api(mainloop)->time_free(*timer);
            *timer = nullptr;
        }
    }
    if (stream != nullptr) {
        // The callbacks go before the disconnect, so the state changes that a disconnect causes
        // call nothing on an owner being torn down.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    // Unlocked first, because stopping the loop waits for its thread, which itself needs the lock.
    pa_threaded_mainloop_unlock(mainloop);
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
    mainloop = nullptr;
}

} // namespace vorlix::audio
