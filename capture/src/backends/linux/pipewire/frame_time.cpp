#include "backends/linux/pipewire/frame_time.hpp"

namespace tessorin::capture::linux_backend::pipewire {

namespace {

// A picture is read within a few frames of being made; a stamp older than this, or later than
// now, is not on the monotonic clock.
constexpr double kOldestUs = 1'000'000;
constexpr double kAheadUs = 2'000;

std::optional<double> on_shared_line(std::optional<std::int64_t> stamp_ns, double now_us) {
  if (!stamp_ns || *stamp_ns <= 0) return std::nullopt;
  const double us = static_cast<double>(*stamp_ns) / 1000.0;
  if (us < now_us - kOldestUs || us > now_us + kAheadUs) return std::nullopt;
  return us;
}

}  // namespace

double frame_time_us(std::optional<std::int64_t> header_pts_ns, std::optional<std::int64_t> cycle_ns, double now_us) {
  if (std::optional<double> header = on_shared_line(header_pts_ns, now_us)) return *header;
  if (std::optional<double> cycle = on_shared_line(cycle_ns, now_us)) return *cycle;
  return now_us;
}

}  // namespace tessorin::capture::linux_backend::pipewire
