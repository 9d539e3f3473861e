#pragma once

namespace tessorin::capture::sck {

// The screen-recording permission. Any thread.
class ScreenCaptureAccess {
 public:
  // CGPreflightScreenCaptureAccess: never prompts.
  virtual bool preflight_screen_capture_access() = 0;
  // CGRequestScreenCaptureAccess: may prompt.
  virtual bool request_screen_capture_access() = 0;

 protected:
  ~ScreenCaptureAccess() = default;
};

}  // namespace tessorin::capture::sck
