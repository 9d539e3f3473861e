#include "backends/linux/pulse/pulse_api.hpp"

#include "linux/runtime_library.hpp"

namespace tessorin::capture::linux_backend::pulse {

namespace {

Result<PulseApi, CodedError> load_pulse_api() {
  PulseApi api{};
#define TESSORIN_BIND_PULSE(function) TESSORIN_BIND(binder, api, function);
  auto loaded = linux_runtime::load_functions(
      {"libpulse.so.0"}, "libpulse0 (PulseAudio's client library)",
      [&](linux_runtime::SymbolBinder& binder) { TESSORIN_PULSE_FUNCTIONS(TESSORIN_BIND_PULSE) });
#undef TESSORIN_BIND_PULSE
  if (!loaded) return loaded.error();
  return api;
}

}  // namespace

const Result<PulseApi, CodedError>& pulse_api() {
  static const Result<PulseApi, CodedError> api = load_pulse_api();
  return api;
}

}  // namespace tessorin::capture::linux_backend::pulse
