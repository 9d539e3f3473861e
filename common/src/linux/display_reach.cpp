/*
 * Turns the DISPLAY and WAYLAND_DISPLAY variables into either the X display name to connect to or
 * a NOT_AVAILABLE that says which case failed and what to do; only current() reads the process
 * environment, while the other two functions go by the struct passed in.
 */
#include "linux/display_reach.hpp"

#include <cstdlib>

namespace tessorin::linux_runtime {

namespace {

// An empty variable counts the same as an unset one.
bool is_set(const char* value) { return value != nullptr && value[0] != '\0'; }

CodedError not_available(std::string message) { return {ErrorCode::NotAvailable, std::move(message)}; }

}  // namespace

DisplayEnvironment DisplayEnvironment::current() { return {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")}; }

Result<std::string, CodedError> display_to_reach(const DisplayEnvironment& environment) {
  if (is_set(environment.display)) return std::string(environment.display);
  // DISPLAY wins whenever it is set; WAYLAND_DISPLAY only picks the wording of the failure.
  if (is_set(environment.wayland_display)) {
    return not_available(
        "No X display is reachable: this is a Wayland session without XWayland (WAYLAND_DISPLAY is set, DISPLAY is "
        "not). Enable XWayland in the compositor or log in to an X11 session.");
  }
  return not_available(
      "No X display is reachable: DISPLAY is not set. Run inside an X11 desktop session or set DISPLAY to a running X "
      "server (for example Xvfb).");
}

CodedError display_refused(const DisplayEnvironment& environment) {
  // Used only in the message; an unset DISPLAY shows as DISPLAY="".
  std::string name = is_set(environment.display) ? environment.display : "";
  std::string message = "No X display is reachable: the X server at DISPLAY=\"" + name +
                        "\" refused the connection or is not running. Check that it runs and that this user may "
                        "connect to it (XAUTHORITY).";
  if (is_set(environment.wayland_display)) message += " On Wayland, XWayland must be running.";
  return not_available(std::move(message));
}

}  // namespace tessorin::linux_runtime
