#include "backends/linux/pipewire/pipewire_api.hpp"

namespace tessorin::capture::linux_backend::pipewire {

namespace {

Result<PipeWireApi, CodedError> load_pipewire_api() {
  PipeWireApi api{};
#define TESSORIN_BIND_PIPEWIRE(function) TESSORIN_BIND(binder, api, function);
  auto loaded = linux_runtime::load_functions(
      {"libpipewire-0.3.so.0"}, "libpipewire-0.3-0 (PipeWire's client library)",
      [&](linux_runtime::SymbolBinder& binder) { TESSORIN_PIPEWIRE_FUNCTIONS(TESSORIN_BIND_PIPEWIRE) });
#undef TESSORIN_BIND_PIPEWIRE
  if (!loaded) return loaded.error();
  // Once per process, and never undone: streams of later sessions use the same plugins.
  api.pw_init(nullptr, nullptr);
  return api;
}

}  // namespace

const Result<PipeWireApi, CodedError>& pipewire_api() {
  static const Result<PipeWireApi, CodedError> api = load_pipewire_api();
  return api;
}

}  // namespace tessorin::capture::linux_backend::pipewire
