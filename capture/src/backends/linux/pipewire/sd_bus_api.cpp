#include "backends/linux/pipewire/sd_bus_api.hpp"

namespace tessorin::capture::linux_backend::pipewire {

namespace {

Result<SdBusApi, CodedError> load_sd_bus_api() {
  SdBusApi api{};
#define TESSORIN_BIND_SD_BUS(function) TESSORIN_BIND(binder, api, function);
  auto loaded = linux_runtime::load_functions(
      {"libsystemd.so.0"}, "libsystemd0 (sd-bus, the D-Bus client the screen-sharing portal is reached with)",
      [&](linux_runtime::SymbolBinder& binder) { TESSORIN_SD_BUS_FUNCTIONS(TESSORIN_BIND_SD_BUS) });
#undef TESSORIN_BIND_SD_BUS
  if (!loaded) return loaded.error();
  return api;
}

}  // namespace

const Result<SdBusApi, CodedError>& sd_bus_api() {
  static const Result<SdBusApi, CodedError> api = load_sd_bus_api();
  return api;
}

}  // namespace tessorin::capture::linux_backend::pipewire
