#include "cursor_path.hpp"

#include <array>
#include <cmath>

namespace tessorin::input::mock {
namespace {

struct KeyFrame {
  double time_ms;
  double x;
  double y;
};

constexpr std::array<KeyFrame, 7> kKeyFrames = {{
    {0, 960, 540},
    {900, 1380, 320},
    {1600, 1376, 318},
    {2900, 420, 760},
    {3300, 424, 764},
    {5600, 424, 764},
    {6000, 960, 540},
}};

// Halves away from zero. The constant is the largest double below one half, so values just
// under a half do not round up through the addition.
double round_half_away(double value) { return std::trunc(value + std::copysign(0.49999999999999994, value)); }

// Each product and sum is its own statement so that no compiler fuses them into one
// multiply-add: every implementation must land on the same rounded points.
double interpolate(double s, double from, double to) {
  const double span = to - from;
  const double scaled = s * span;
  return scaled + from;
}

}  // namespace

CursorPoint cursor_path(double t_ms) {
  double t = std::fmod(t_ms, kCycleMs);
  if (t < 0) t = t + kCycleMs;

  for (std::size_t i = 0; i + 1 < kKeyFrames.size(); ++i) {
    const KeyFrame& from = kKeyFrames[i];
    const KeyFrame& to = kKeyFrames[i + 1];
    // Closed intervals, first match wins: a boundary belongs to the earlier segment.
    if (!(t >= from.time_ms && t <= to.time_ms)) continue;
    const double u = (t - from.time_ms) / (to.time_ms - from.time_ms);
    const double rise = 3 - u * 2;
    const double s = rise * (u * u);
    return {round_half_away(interpolate(s, from.x, to.x)), round_half_away(interpolate(s, from.y, to.y))};
  }
  return {kKeyFrames[0].x, kKeyFrames[0].y};
}

}  // namespace tessorin::input::mock
