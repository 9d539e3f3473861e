#pragma once

#include <cstdint>
#include <optional>

namespace tessorin::capture::linux_backend::pipewire {

// The shared-clock time (µs) of a buffer. Compositors stamp the buffer's header with when the
// picture was made, and PipeWire stamps each graph cycle, both in CLOCK_MONOTONIC nanoseconds,
// the shared clock's own line; a stamp on another line (a producer counting from its start) is
// told apart by being far from now. Takes the header's stamp, else the cycle's, else `now_us`.
double frame_time_us(std::optional<std::int64_t> header_pts_ns, std::optional<std::int64_t> cycle_ns, double now_us);

}  // namespace tessorin::capture::linux_backend::pipewire
