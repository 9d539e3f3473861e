#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessorin::capture::sck {

// A coordinate in points as a signed 32-bit number: clamped to the range, truncated toward zero,
// NaN as 0.
inline std::int32_t saturate_to_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// A size or rate as an unsigned 32-bit number: clamped to 0 … 4294967295, truncated toward zero,
// NaN as 0.
inline std::uint32_t saturate_to_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tessorin::capture::sck
