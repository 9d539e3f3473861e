/*
 * Picks the process-wide capture backend once. It uses the mock when the environment asks for it,
 * otherwise X11 on Linux and ScreenCaptureKit elsewhere.
 */
#include "backend_choice.hpp"

#include <cstdlib>
#include <cstring>

#include "backends/macos/screencapturekit_backend.hpp"
#include "backends/mock/mock_capture_backend.hpp"
#if defined(__linux__)
#include "backends/linux/x11_backend.hpp"
#endif

namespace tessorin::capture {

bool mock_backend_requested(const char* env_value) { return env_value != nullptr && std::strcmp(env_value, "1") == 0; }

CaptureBackend& capture_backend() {
  // Leaked on purpose: threads may still use the backend while the process exits.
  static CaptureBackend* const backend = [] {
    // The variable is read only on the first call, because the static's initializer runs once even
    // with concurrent first callers. Changing the variable later has no effect.
    if (mock_backend_requested(std::getenv("TESSORIN_CAPTURE_MOCK")))
      return mock::make_mock_capture_backend().release();
#if defined(__linux__)
    return make_x11_backend().release();
#else
    return make_screencapturekit_backend().release();
#endif
  }();
  return *backend;
}

}  // namespace tessorin::capture
