/*
 * Lists, as an X-macro, each libpulse function the system-audio session calls, and declares from
 * it the table PulseApi and its accessor pulse_api(). The session calls the functions as members
 * of the table (pa_.pa_stream_peek and so on), and start_pulse_system_audio returns pulse_api()'s
 * error when the table couldn't be had. A function the session comes to call must be added to this
 * list, or it has no member to call.
 */
#pragma once

#include <pulse/pulseaudio.h>

#include "errors.hpp"
#include "linux/runtime_library.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pulse {

// The libpulse functions system audio uses, resolved from the library at run time.
#define TESSORIN_PULSE_FUNCTIONS(X)    \
  X(pa_threaded_mainloop_new)          \
  X(pa_threaded_mainloop_free)         \
  X(pa_threaded_mainloop_start)        \
  X(pa_threaded_mainloop_stop)         \
  X(pa_threaded_mainloop_lock)         \
  X(pa_threaded_mainloop_unlock)       \
  X(pa_threaded_mainloop_wait)         \
  X(pa_threaded_mainloop_signal)       \
  X(pa_threaded_mainloop_get_api)      \
  X(pa_threaded_mainloop_set_name)     \
  X(pa_context_new)                    \
  X(pa_context_unref)                  \
  X(pa_context_connect)                \
  X(pa_context_disconnect)             \
  X(pa_context_get_state)              \
  X(pa_context_errno)                  \
  X(pa_context_set_state_callback)     \
  X(pa_context_set_subscribe_callback) \
  X(pa_context_subscribe)              \
  X(pa_context_get_server_info)        \
  X(pa_operation_unref)                \
  X(pa_stream_new)                     \
  X(pa_stream_unref)                   \
  X(pa_stream_connect_record)          \
  X(pa_stream_disconnect)              \
  X(pa_stream_get_state)               \
  X(pa_stream_set_state_callback)      \
  X(pa_stream_set_read_callback)       \
  X(pa_stream_peek)                    \
  X(pa_stream_drop)                    \
  X(pa_stream_get_latency)             \
  X(pa_stream_get_timing_info)         \
  X(pa_strerror)                       \
  X(pa_gettimeofday)                   \
  X(pa_timeval_add)                    \
  X(pa_timeval_age)

// Expands the list into the table; pulse_api.cpp expands the same list in its loader, so the two
// stay in step.
TESSORIN_RUNTIME_TABLE(PulseApi, pulse_api, TESSORIN_PULSE_FUNCTIONS)

}  // namespace tessorin::capture::linux_backend::pulse
