#pragma once

#include "port/sample_buffer.hpp"

namespace tessorin::capture::sck {

// The sample's presentation time in microseconds on the shared clock; the clock's current
// reading when the time is invalid (not finite). The framework stamps samples in host time,
// which is that clock's time base.
double sample_timestamp_us(const SampleBuffer& sample);

}  // namespace tessorin::capture::sck
