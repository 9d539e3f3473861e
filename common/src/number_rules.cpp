#include "number_rules.hpp"

#include <cmath>

namespace tessorin {
namespace {

constexpr double kLargest = 4294967295.0;

}  // namespace

std::optional<std::uint32_t> exact_uint32(double number) {
  // The comparisons are false for NaN, so it falls through to "no id".
  if (!(number >= 0.0 && number <= kLargest) || std::trunc(number) != number) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::uint32_t saturated_uint32(double number) {
  if (!(number > 0.0)) return 0;  // also NaN
  if (number >= kLargest) return UINT32_MAX;
  return static_cast<std::uint32_t>(number);  // truncates toward zero
}

}  // namespace tessorin
