#pragma once

#include <memory>

#include "backends/macos/quartz_port.hpp"

namespace tessorin::input::quartz {

// The Quartz port over the system's ApplicationServices and CoreFoundation. Built only on Apple.
std::shared_ptr<QuartzPort> make_system_quartz();

}  // namespace tessorin::input::quartz
