#pragma once

#include <optional>

#include "backends/macos/quartz_event.hpp"

namespace tessorin::input {

// A scroll step in whole lines, counted the system's way round (positive: up, left).
struct ScrollLines {
  double vertical = 0;
  double horizontal = 0;
};

// Turns a session's scroll-wheel events into steps of whole lines. A wheel's events carry whole
// lines. Continuous events (a trackpad, or momentum after a flick) often carry none there while
// their fixed-point deltas move by fractions of a line: those are summed per axis, and a step is
// made of the whole lines summed so far, the rest kept for the next event. A turn of direction
// drops what was kept. No step ever has both amounts 0. Used by one thread at a time.
class ScrollSteps {
 public:
  std::optional<ScrollLines> step(const quartz::EventView& event);

 private:
  ScrollLines kept_;  // the fractions of continuous motion not yet stepped
};

}  // namespace tessorin::input
