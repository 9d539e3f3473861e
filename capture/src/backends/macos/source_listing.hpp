#pragma once

#include <vector>

#include "capture_types.hpp"
#include "result.hpp"
#include "sck_context.hpp"

namespace tessorin::capture::sck {

// Every display, then every window worth listing, in the framework's order: windows that are
// excluded, not on the normal layer, off screen, smaller than 64 × 64 points, owned by the host
// process or without any name are left out.
Result<std::vector<Source>, CodedError> list_sources(SckContext& context);

}  // namespace tessorin::capture::sck
