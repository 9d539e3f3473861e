#pragma once

#include <memory>

#include "../port/mac_platform.hpp"

namespace tessorin::capture::sck::sim {

// A simulated Mac without screen-recording access: preflight and request say no, and the content
// request is answered with neither content nor error. Misuse aborts.
std::shared_ptr<MacPlatform> make_no_access_mac();

}  // namespace tessorin::capture::sck::sim
