#include "mock_ticker.hpp"

#include <utility>

#include "cursor_path.hpp"
#include "cycle_script.hpp"
#include "input_backend.hpp"

namespace tessorin::input::mock {

MockTicker::MockTicker(double start_us, std::uint32_t rate, bool keys)
    : start_us_(start_us), period_us_(1'000'000.0 / static_cast<double>(clamp_rate(rate))), keys_(keys) {}

// The product and the sum are separate statements so no compiler fuses them: the due time must
// round the same way everywhere.
double MockTicker::due_us(std::uint64_t tick) const {
  const double offset = static_cast<double>(tick) * period_us_;
  return offset + start_us_;
}

double MockTicker::next_due_us() const { return due_us(tick_); }

std::vector<InputEvent> MockTicker::run_next_tick() {
  const double due = due_us(tick_);
  const double cur_ms = (due - start_us_) / 1000;

  for (ScriptEntry& entry : script_window(prev_ms_, cur_ms, keys_)) {
    const double offset_us = entry.time_ms * 1000;
    entry.event.timestamp_us = offset_us + start_us_;
    collector_.record(std::move(entry.event));
  }
  const CursorPoint cursor = cursor_path(cur_ms);
  collector_.sample_cursor(cursor.x, cursor.y, due);

  prev_ms_ = cur_ms;
  ++tick_;
  return collector_.take_batch();
}

}  // namespace tessorin::input::mock
