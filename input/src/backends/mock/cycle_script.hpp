#pragma once

#include <vector>

#include "input_event.hpp"

namespace tessorin::input::mock {

// One scripted event: its time in ms from the session's start and the record it becomes (whose
// timestamp is left 0 for the caller to stamp).
struct ScriptEntry {
  double time_ms;
  InputEvent event;
};

// The scripted events of every six-second cycle that fall in [prev_ms, cur_ms), sorted by time
// (stably, by the doubles' total order). The cycle's key press is left out unless `keys`.
std::vector<ScriptEntry> script_window(double prev_ms, double cur_ms, bool keys);

}  // namespace tessorin::input::mock
