#include "backends/macos/scroll_steps.hpp"

#include <cmath>

namespace tessorin::input {
namespace {

// Adds a delta to what an axis keeps and takes the whole lines out of it.
double take_whole_lines(double& kept, double delta) {
  if (!std::isfinite(delta)) return 0;
  if (kept * delta < 0) kept = 0;  // turned round: the old direction's rest is not owed any more
  kept += delta;
  const double whole = std::trunc(kept);
  kept -= whole;
  return whole;
}

}  // namespace

std::optional<ScrollLines> ScrollSteps::step(const quartz::EventView& event) {
  ScrollLines lines;
  if (event.integer_field(quartz::kScrollIsContinuousField) != 0) {
    lines.vertical = take_whole_lines(kept_.vertical, event.double_field(quartz::kScrollVerticalFixedPtField));
    lines.horizontal = take_whole_lines(kept_.horizontal, event.double_field(quartz::kScrollHorizontalFixedPtField));
  } else {
    // Another device: what the trackpad left over belongs to no step of this one.
    kept_ = {};
    lines.vertical = static_cast<double>(event.integer_field(quartz::kScrollVerticalLinesField));
    lines.horizontal = static_cast<double>(event.integer_field(quartz::kScrollHorizontalLinesField));
  }
  if (lines.vertical == 0 && lines.horizontal == 0) return std::nullopt;
  return lines;
}

}  // namespace tessorin::input
