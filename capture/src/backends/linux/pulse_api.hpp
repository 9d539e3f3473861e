/*
 * Declares the table of libpulse function pointers that system audio calls, and the accessor that
 * fills it. Each field's type is taken with decltype from the libpulse header's own declaration,
 * so calls through the table are checked against the header's signatures at compile time while the
 * symbols themselves come from the library loaded at run time. Callers go through the table, as in
 * pa_.pa_stream_peek(...), and never call libpulse directly; every field is named after its C
 * function.
 */
#pragma once

#include <pulse/pulseaudio.h>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend {

// The libpulse functions system audio uses, resolved from the library at run time.
struct PulseApi {
  decltype(&::pa_threaded_mainloop_new) pa_threaded_mainloop_new;
  decltype(&::pa_threaded_mainloop_free) pa_threaded_mainloop_free;
  decltype(&::pa_threaded_mainloop_start) pa_threaded_mainloop_start;
  decltype(&::pa_threaded_mainloop_stop) pa_threaded_mainloop_stop;
  decltype(&::pa_threaded_mainloop_lock) pa_threaded_mainloop_lock;
  decltype(&::pa_threaded_mainloop_unlock) pa_threaded_mainloop_unlock;
  // Releases the loop's lock while it sleeps and takes it again before returning, which is what
  // lets a waiter hold the lock around its checks.
  decltype(&::pa_threaded_mainloop_wait) pa_threaded_mainloop_wait;
  // Wakes the threads blocked in the wait above; callbacks call it after each change a waiter may
  // be checking.
  decltype(&::pa_threaded_mainloop_signal) pa_threaded_mainloop_signal;
  decltype(&::pa_threaded_mainloop_get_api) pa_threaded_mainloop_get_api;
  decltype(&::pa_threaded_mainloop_set_name) pa_threaded_mainloop_set_name;
  decltype(&::pa_context_new) pa_context_new;
  decltype(&::pa_context_unref) pa_context_unref;
  decltype(&::pa_context_connect) pa_context_connect;
  decltype(&::pa_context_disconnect) pa_context_disconnect;
  decltype(&::pa_context_get_state) pa_context_get_state;
  decltype(&::pa_context_errno) pa_context_errno;
  decltype(&::pa_context_set_state_callback) pa_context_set_state_callback;
  decltype(&::pa_context_set_subscribe_callback) pa_context_set_subscribe_callback;
  decltype(&::pa_context_subscribe) pa_context_subscribe;
  decltype(&::pa_context_get_server_info) pa_context_get_server_info;
  // Drops the caller's reference to an operation whose result only arrives through its callback.
  decltype(&::pa_operation_unref) pa_operation_unref;
  decltype(&::pa_stream_new) pa_stream_new;
  decltype(&::pa_stream_unref) pa_stream_unref;
  decltype(&::pa_stream_connect_record) pa_stream_connect_record;
  decltype(&::pa_stream_disconnect) pa_stream_disconnect;
  decltype(&::pa_stream_get_state) pa_stream_get_state;
  decltype(&::pa_stream_set_state_callback) pa_stream_set_state_callback;
  decltype(&::pa_stream_set_read_callback) pa_stream_set_read_callback;
  // Peek and drop come in pairs: each fragment that peek hands over is released by drop before the
  // next peek.
  decltype(&::pa_stream_peek) pa_stream_peek;
  decltype(&::pa_stream_drop) pa_stream_drop;
  decltype(&::pa_strerror) pa_strerror;
  // Used with pa_timeval_add to build the absolute deadline that a main-loop time event needs.
  decltype(&::pa_gettimeofday) pa_gettimeofday;
  decltype(&::pa_timeval_add) pa_timeval_add;
};

// libpulse's functions, loaded on first use and kept for the process; NOT_AVAILABLE naming the
// library or the missing function when it cannot be loaded.
const Result<PulseApi, CodedError>& pulse_api();

}  // namespace tessorin::capture::linux_backend
