#pragma once

#include <cstdint>
#include <vector>

namespace tessorin::capture {

// The module's record of windows the host asked to hide (what excludedWindows answers).
void remember_excluded_window(std::uint64_t window_id);
void forget_excluded_window(std::uint64_t window_id);
// Ascending.
std::vector<std::uint64_t> excluded_window_ids();

}  // namespace tessorin::capture
