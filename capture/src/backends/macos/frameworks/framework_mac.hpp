#pragma once

#include <memory>

#include "../port/mac_platform.hpp"

namespace tessorin::capture::sck {

// The Mac platform over the real ScreenCaptureKit, CoreMedia, CoreVideo and CoreGraphics. Built
// only on Apple. One per process is enough; each call may come from any thread.
std::shared_ptr<MacPlatform> make_framework_mac();

}  // namespace tessorin::capture::sck
