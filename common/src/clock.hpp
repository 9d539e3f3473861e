#pragma once

#include <cstdint>

namespace tessorin::clock {

// Microseconds on the system's monotonic tick counter, fractional, with no origin subtracted,
// so both addons and every process on the machine read the same time line.
double now_us();

// The reading rule on given ticks and tick-to-nanosecond ratio: ticks × numer / denom in
// 128-bit arithmetic, truncated to whole nanoseconds, then divided by 1000.
double ticks_to_us(std::uint64_t ticks, std::uint64_t numer, std::uint64_t denom);

}  // namespace tessorin::clock
