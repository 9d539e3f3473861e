#pragma once

#include <memory>

#include "capture_backend.hpp"

namespace tessorin::capture {

// The Linux backend, "x11": displays and windows of the X server named by DISPLAY (XWayland
// included), read through MIT-SHM; system audio from the sound server. The X libraries are
// loaded on first use, so creating it never fails.
std::unique_ptr<CaptureBackend> make_x11_backend();

}  // namespace tessorin::capture
