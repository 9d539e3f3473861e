/*
 * Turns a sample's presentation time from seconds into microseconds, and uses the clock's current
 * reading when that time is not finite.
 */
#include "sample_time.hpp"

#include <cmath>

#include "clock.hpp"

namespace tessorin::capture::sck {

double sample_timestamp_us(const SampleBuffer& sample) {
  const double seconds = sample.presentation_time_seconds();
  if (!std::isfinite(seconds)) return clock::now_us();
  return seconds * 1'000'000.0;
}

}  // namespace tessorin::capture::sck
