// The "x11" backend of a build made without the XCB headers.
#include "backends/linux/linux_capture_backend.hpp"
#include "linux/built_without.hpp"
#include "x11_backend.hpp"

namespace tessorin::capture {

std::unique_ptr<CaptureBackend> make_x11_backend() {
  return linux_backend::make_unbuilt_screen_backend(
      "x11", linux_runtime::built_without("x11 screen capture", TESSORIN_X11_MISSING_PACKAGES), true);
}

}  // namespace tessorin::capture
