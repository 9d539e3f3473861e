#pragma once

#include <string_view>

#include "errors.hpp"

namespace tessorin::linux_runtime {

// The NOT_AVAILABLE of a backend this build left out because the headers it needs were missing:
// names `what`, the Debian `packages` (space-separated) to install, and says to rebuild.
CodedError built_without(std::string_view what, std::string_view packages);

}  // namespace tessorin::linux_runtime
