#pragma once

#include "display_services.hpp"
#include "host_process.hpp"
#include "screen_capture_access.hpp"
#include "screencapturekit.hpp"

namespace tessorin::capture::sck {

// Everything of macOS that the ScreenCaptureKit backend calls on. Implemented by the simulated
// Mac everywhere and, on Apple, by an adapter over the real frameworks. Shared by the backend
// and everything it starts (sessions, refresh threads); every call may come from any thread.
class MacPlatform : public ScreenCaptureKit, public DisplayServices, public ScreenCaptureAccess, public HostProcess {
 public:
  virtual ~MacPlatform() = default;
};

}  // namespace tessorin::capture::sck
