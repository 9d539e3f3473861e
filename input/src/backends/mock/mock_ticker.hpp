#pragma once

#include <cstdint>
#include <vector>

#include "event_collector.hpp"
#include "input_event.hpp"

namespace tessorin::input::mock {

// The scripted stream of one session as a pure function of its start time and rate. Tick f is
// due at f × period + start and covers the script from the previous tick's end up to
// (due − start) / 1000 ms. Nothing here reads the clock or sleeps: the worker thread decides when
// to run a tick, and a late tick yields exactly the batch it would have yielded on time.
class MockTicker {
 public:
  // `rate` is clamped to 1 ... 240 once more.
  MockTicker(double start_us, std::uint32_t rate, bool keys);

  std::uint64_t next_tick() const { return tick_; }
  // When the next tick is due, on the clock's microseconds.
  double next_due_us() const;
  // Runs the next tick: the scripted events of its window, then one cursor sample stamped with
  // the tick's due time. Returns the batch in batch order; empty when nothing happened.
  std::vector<InputEvent> run_next_tick();

 private:
  double due_us(std::uint64_t tick) const;

  double start_us_;
  double period_us_;
  bool keys_;
  std::uint64_t tick_ = 0;
  double prev_ms_ = 0;
  EventCollector collector_;
};

}  // namespace tessorin::input::mock
