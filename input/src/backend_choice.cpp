#include "backend_choice.hpp"

#include <cstdlib>
#include <cstring>

#include "backends/macos/event_tap_backend.hpp"
#if defined(__linux__)
#include "backends/linux/xinput2_backend.hpp"
#endif
#include "backends/mock/mock_input_backend.hpp"

namespace tessorin::input {

bool mock_backend_requested(const char* env_value) { return env_value != nullptr && std::strcmp(env_value, "1") == 0; }

InputBackend& input_backend() {
  // Leaked on purpose: session threads may still run while the process exits.
  static InputBackend* const backend = [] {
    if (mock_backend_requested(std::getenv("TESSORIN_INPUT_MOCK"))) return make_mock_input_backend().release();
#if defined(__linux__)
    return make_xinput2_backend().release();
#else
    return make_event_tap_backend().release();
#endif
  }();
  return *backend;
}

}  // namespace tessorin::input
