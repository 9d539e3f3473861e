/*
 * Resolves libpulse's client functions by name from libpulse.so.0 into a PulseApi table, once per
 * process. load_pulse_api opens the library, binds each symbol through a SymbolBinder and returns
 * the binder's failure instead of the table when finish() reports one; pulse_api keeps that
 * Result, success or failure, in a function-local static that every caller shares.
 */
#include "backends/linux/pulse_api.hpp"

#include "linux/runtime_library.hpp"

namespace tessorin::capture::linux_backend {

namespace {

Result<PulseApi, CodedError> load_pulse_api() {
  TESSORIN_OPEN_LIBRARY(library, "libpulse0 (PulseAudio's client library)", "libpulse.so.0");
  // Value-initialised, so every pointer starts null and a PulseApi field with no bind line below
  // stays null.
  PulseApi api{};
  linux_runtime::SymbolBinder binder(library);
  // Each bind fills the field of the same name, so this list has to name every PulseApi field.
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_new);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_free);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_start);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_stop);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_lock);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_unlock);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_wait);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_signal);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_get_api);
  TESSORIN_BIND(binder, api, pa_threaded_mainloop_set_name);
  TESSORIN_BIND(binder, api, pa_context_new);
  TESSORIN_BIND(binder, api, pa_context_unref);
  TESSORIN_BIND(binder, api, pa_context_connect);
  TESSORIN_BIND(binder, api, pa_context_disconnect);
  TESSORIN_BIND(binder, api, pa_context_get_state);
  TESSORIN_BIND(binder, api, pa_context_errno);
  TESSORIN_BIND(binder, api, pa_context_set_state_callback);
  TESSORIN_BIND(binder, api, pa_context_set_subscribe_callback);
  TESSORIN_BIND(binder, api, pa_context_subscribe);
  TESSORIN_BIND(binder, api, pa_context_get_server_info);
  TESSORIN_BIND(binder, api, pa_operation_unref);
  TESSORIN_BIND(binder, api, pa_stream_new);
  TESSORIN_BIND(binder, api, pa_stream_unref);
  TESSORIN_BIND(binder, api, pa_stream_connect_record);
  TESSORIN_BIND(binder, api, pa_stream_disconnect);
  TESSORIN_BIND(binder, api, pa_stream_get_state);
  TESSORIN_BIND(binder, api, pa_stream_set_state_callback);
  TESSORIN_BIND(binder, api, pa_stream_set_read_callback);
  TESSORIN_BIND(binder, api, pa_stream_peek);
  TESSORIN_BIND(binder, api, pa_stream_drop);
  TESSORIN_BIND(binder, api, pa_strerror);
  TESSORIN_BIND(binder, api, pa_gettimeofday);
  TESSORIN_BIND(binder, api, pa_timeval_add);
  // Any failure collected while binding comes back here and is returned in place of the table.
  TESSORIN_TRY(bound, binder.finish());
  (void)bound;
  return api;
}

}  // namespace

const Result<PulseApi, CodedError>& pulse_api() {
  // A function-local static is initialised once even when first calls race, and a failed load is
  // kept as well, so a libpulse installed later is only found after the process restarts.
  static const Result<PulseApi, CodedError> api = load_pulse_api();
  return api;
}

}  // namespace tessorin::capture::linux_backend
