#include "backends/linux/pipewire/pipewire_api.hpp"

namespace tessorin::capture::linux_backend::pipewire {

const Result<PipeWireApi, CodedError>& pipewire_api() {
  static const Result<PipeWireApi, CodedError> api = [] {
    Result<PipeWireApi, CodedError> loaded = linux_runtime::load_table<PipeWireApi>(
        {"libpipewire-0.3.so.0"}, "libpipewire-0.3-0 (PipeWire's client library)",
        TESSORIN_BIND_ALL(PipeWireApi, TESSORIN_PIPEWIRE_FUNCTIONS));
    // Once per process, and never undone: streams of later sessions use the same plugins.
    if (loaded) loaded.value().pw_init(nullptr, nullptr);
    return loaded;
  }();
  return api;
}

}  // namespace tessorin::capture::linux_backend::pipewire
