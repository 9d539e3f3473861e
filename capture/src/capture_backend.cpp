#include "capture_backend.hpp"

#include "backend_choice.hpp"
#include "backends/macos/screencapturekit_backend.hpp"
#include "backends/mock/mock_capture_backend.hpp"
#if defined(__linux__)
#include "backends/linux/pipewire/pipewire_backend.hpp"
#include "backends/linux/x11/x11_backend.hpp"
#endif

namespace tessorin::capture {

#if defined(__linux__)
namespace {

// Wayland desktops share their screens through the portal; elsewhere, or where no portal
// answers, the X server (XWayland included) is read.
std::unique_ptr<CaptureBackend> make_linux_backend() {
  return portal_capture_chosen() ? make_pipewire_backend() : make_x11_backend();
}

}  // namespace
#endif

CaptureBackend& capture_backend() {
#if defined(__linux__)
  constexpr auto make_platform = make_linux_backend;
#else
  constexpr auto make_platform = make_screencapturekit_backend;
#endif
  return ProcessBackend<CaptureBackend>::get("TESSORIN_CAPTURE_MOCK", mock::make_mock_capture_backend, make_platform);
}

CaptureBackend* capture_backend_if_made() { return ProcessBackend<CaptureBackend>::if_made(); }

}  // namespace tessorin::capture
