// The "pipewire" backend of a build made without the PipeWire and sd-bus headers.
#include <cstdlib>

#include "backends/linux/linux_capture_backend.hpp"
#include "backends/linux/pipewire/pipewire_backend.hpp"
#include "linux/built_without.hpp"

namespace tessorin::capture {

std::unique_ptr<CaptureBackend> make_pipewire_backend() {
  return linux_backend::make_unbuilt_screen_backend(
      "pipewire", linux_runtime::built_without("Wayland screen capture", TESSORIN_PIPEWIRE_MISSING_PACKAGES), false);
}

bool portal_capture_chosen() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x_display = std::getenv("DISPLAY");
  return wayland != nullptr && wayland[0] != '\0' && (x_display == nullptr || x_display[0] == '\0');
}

}  // namespace tessorin::capture
