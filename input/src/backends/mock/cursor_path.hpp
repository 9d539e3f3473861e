#pragma once

namespace tessorin::input::mock {

inline constexpr double kCycleMs = 6000;

struct CursorPoint {
  double x;
  double y;
};

// Where the scripted cursor is at `t_ms` into the session: a closed six-second loop through
// seven key frames, eased with smoothstep and rounded to whole points (halves away from zero).
// A time that is not a number gives the loop's start, (960, 540).
CursorPoint cursor_path(double t_ms);

}  // namespace tessorin::input::mock
