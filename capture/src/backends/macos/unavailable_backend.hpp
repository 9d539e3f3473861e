#pragma once

#include <memory>

#include "capture_backend.hpp"

namespace tessorin::capture {

// The "screencapturekit" backend. On a machine without ScreenCaptureKit it cannot see the
// screen: every capture fails as it would without the screen-recording permission, and the
// permission is never granted.
std::unique_ptr<CaptureBackend> make_screencapturekit_backend();

}  // namespace tessorin::capture
