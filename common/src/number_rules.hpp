// How JavaScript numbers become the addons' unsigned 32-bit ids, sizes and rates. A host number is
// a double; these rules decide what an out-of-range, fractional or non-finite one means instead of
// letting it wrap modulo 2^32.
#pragma once

#include <cstdint>
#include <optional>

namespace tessorin {

// A session id names a session only when it is an integer from 0 to 2^32 − 1: 2^32 + 1, 1.9,
// -1, NaN and the infinities name none.
std::optional<std::uint32_t> exact_uint32(double number);

// A size or rate: fractions are cut toward zero, anything at or above 2^32 − 1 (and +Infinity) is
// the largest value, anything below 0 (and -Infinity) is 0, and NaN is 0, as the host reads it.
std::uint32_t saturated_uint32(double number);

}  // namespace tessorin
