#pragma once

#include <initializer_list>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace vorlix::audio {

// Ends a client of the sound server without waiting for the server: frees `timers`, clears
// every callback of `stream` and `context`, disconnects and drops both, and ends the library's
// thread, which never waits for the server either. Every pointer given is none afterwards;
// nothing happens without a main loop. Not on the library's own thread.
void closePulseClient(pa_threaded_mainloop*& mainloop, pa_context*& context, pa_stream*& stream,
                      std::initializer_list<pa_time_event**> timers);

} // namespace vorlix::audio
