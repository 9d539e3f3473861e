#include "clock.hpp"

#include <algorithm>

#if defined(__APPLE__)
#include <mach/mach_time.h>
#else
#include <time.h>
#endif

namespace tessorin::clock {
namespace {

struct Timebase {
  std::uint64_t numer;
  std::uint64_t denom;
};

#if defined(__APPLE__)
Timebase read_timebase() {
  mach_timebase_info_data_t info{};
  mach_timebase_info(&info);
  return {std::max<std::uint64_t>(info.numer, 1), std::max<std::uint64_t>(info.denom, 1)};
}
std::uint64_t read_ticks() { return mach_absolute_time(); }
#else
// Without mach time the monotonic clock in nanoseconds is the tick counter, ratio 1/1.
Timebase read_timebase() { return {1, 1}; }
std::uint64_t read_ticks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}
#endif

}  // namespace

double ticks_to_us(std::uint64_t ticks, std::uint64_t numer, std::uint64_t denom) {
  const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * numer;
  const auto nanos = static_cast<std::uint64_t>(product / denom);
  return static_cast<double>(nanos) / 1000.0;
}

double now_us() {
  // A function-local static is a thread-safe once-only initialisation.
  static const Timebase timebase = read_timebase();
  const std::uint64_t ticks = read_ticks();
  // With a 1/1 timebase the 128-bit multiply and divide give the ticks back unchanged.
  if (timebase.numer == 1 && timebase.denom == 1) return static_cast<double>(ticks) / 1000.0;
  return ticks_to_us(ticks, timebase.numer, timebase.denom);
}

}  // namespace tessorin::clock
