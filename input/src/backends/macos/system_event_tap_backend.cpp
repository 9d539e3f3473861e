// The "cgeventtap" backend as the addon uses it. No adapter onto the system's Quartz event services
// is built yet, so the backend runs on the simulated system in its starting state: no Input
// Monitoring access. Every start then fails with PERMISSION_DENIED, as on a Mac without access.
#include "backends/macos/event_tap_backend.hpp"
#include "backends/macos/simulated/simulated_quartz.hpp"

namespace tessorin::input {

std::unique_ptr<InputBackend> make_event_tap_backend() {
  return make_event_tap_backend(std::make_shared<quartz::SimulatedQuartz>());
}

}  // namespace tessorin::input
