#include "input_backend.hpp"

#include "backend_choice.hpp"
#include "backends/macos/event_tap_backend.hpp"
#if defined(__linux__)
#include "backends/linux/xinput2_backend.hpp"
#endif
#include "backends/mock/mock_input_backend.hpp"

namespace tessorin::input {

InputBackend& input_backend() {
#if defined(__linux__)
  constexpr auto make_platform = make_xinput2_backend;
#else
  constexpr auto make_platform = +[] { return make_event_tap_backend(); };
#endif
  return ProcessBackend<InputBackend>::get("TESSORIN_INPUT_MOCK", make_mock_input_backend, make_platform);
}

}  // namespace tessorin::input
