// The "cgeventtap" backend as the addon uses it: over the system's Quartz event services on
// Apple; elsewhere over a system without Input Monitoring access, where every start fails with
// PERMISSION_DENIED as on a Mac without access.
#include "backends/macos/event_tap_backend.hpp"

#if defined(__APPLE__)
#include "backends/macos/system/system_quartz.hpp"
#else
#include "backends/macos/no_access_quartz.hpp"
#endif

namespace tessorin::input {

std::unique_ptr<InputBackend> make_event_tap_backend() {
#if defined(__APPLE__)
  return make_event_tap_backend(quartz::make_system_quartz());
#else
  return make_event_tap_backend(std::make_shared<quartz::NoAccessQuartz>());
#endif
}

}  // namespace tessorin::input
