#pragma once

#include <string>
#include <string_view>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::linux_runtime {

// The display-related variables of the environment a backend was started in.
struct DisplayEnvironment {
  const char* display = nullptr;          // DISPLAY
  const char* wayland_display = nullptr;  // WAYLAND_DISPLAY

  static DisplayEnvironment current();
};

// The X display to connect to, or, when none is named, a NOT_AVAILABLE saying why (no DISPLAY;
// a Wayland session without XWayland) and what to do. Callers fail at once on it instead of
// letting a connection attempt wait.
Result<std::string, CodedError> display_to_reach(const DisplayEnvironment& environment);

// The NOT_AVAILABLE for a display that is named but refused the connection (not running, or
// this user is not let in).
CodedError display_refused(const DisplayEnvironment& environment);

}  // namespace tessorin::linux_runtime
