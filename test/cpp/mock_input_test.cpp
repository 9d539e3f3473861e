/*
 * Tests the mock input backend from its pure functions up to its threaded session. cursor_path
 * gives a cursor point that repeats every 6000 ms. script_window lists the scripted clicks,
 * scrolls and keys that fall in a half-open window of script time, across cycles. MockTicker cuts
 * that timeline into one batch per tick from a start time and a rate. The backend's session runs a
 * worker that hands those batches to a sink until it is stopped or destroyed; RecordingSink
 * gathers them under a mutex so the test thread can wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backends/mock/cursor_path.hpp"
#include "backends/mock/cycle_script.hpp"
#include "backends/mock/mock_input_backend.hpp"
#include "backends/mock/mock_ticker.hpp"
#include "input_event.hpp"

namespace tessorin::input::mock {
namespace {

using K = InputEventKind;
// The key text that the scripted Key entry must carry, compared byte for byte.
const std::string kCommandK = "\u2318K";

// Times are in microseconds; dy and key default to a plain event with no scroll and no key text.
InputEvent make(K kind, double x, double y, double timestamp_us, double dy = 0, std::string key = {}) {
  InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.dy = dy;
  e.timestamp_us = timestamp_us;
  e.key = std::move(key);
  return e;
}

// Used only in failure messages, so a batch that differs from the expected one can be read event
// by event.
std::string describe(const std::vector<InputEvent>& batch) {
  std::string out;
  for (const InputEvent& e : batch) {
    out += std::string(event_kind_name(e.kind)) + "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ")@" +
           std::to_string(e.timestamp_us) + (e.key.empty() ? "" : " " + e.key) + "; ";
  }
  return out;
}

TEST(CursorPath, Samples) {
  struct Case {
    double t_ms;
    double x;
    double y;
  };
  // Times are in ms on a 6000 ms cycle, so 6000 gives the point at 0 and 6450 the point at 450;
  // -5550 + 6000 = 450 gives the same point as 450. 3300, 4500 and 5600 all sit at (424, 764)
  // while the cursor rests, and NaN or infinity give the starting point (960, 540).
  const Case cases[] = {
      {0, 960, 540},
      {450, 1170, 430},
      {900, 1380, 320},
      {1250, 1378, 319},
      {1750, 1341, 334},
      {2000, 1160, 418},
      {2300, 843, 564},
      {2600, 549, 700},
      {3100, 422, 762},
      {4000, 424, 764},
      {5800, 692, 652},
      {6450, 1170, 430},
      {3300, 424, 764},
      {4500, 424, 764},
      {5600, 424, 764},
      {6000, 960, 540},
      {-5550, 1170, 430},  // before the start wraps into the cycle
      {std::numeric_limits<double>::quiet_NaN(), 960, 540},
      {std::numeric_limits<double>::infinity(), 960, 540},
  };
  for (const Case& c : cases) {
    const CursorPoint p = cursor_path(c.t_ms);
    // Exact equality on doubles, so the sampled points must be these whole numbers, not values
    // close to them.
    EXPECT_EQ(p.x, c.x) << "t=" << c.t_ms;
    EXPECT_EQ(p.y, c.y) << "t=" << c.t_ms;
  }
}

TEST(CycleScript, WindowIsHalfOpenAndSpansCycles) {
  // [1000, 1080): the first down only; 1080 belongs to the next window.
  const auto first = script_window(1000, 1080, false);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].time_ms, 1000);
  EXPECT_EQ(first[0].event.kind, K::Down);

  // Across a cycle boundary: the last up of cycle 0, then the first down of cycle 1.
  const auto across = script_window(3250, 7001, true);
  ASSERT_EQ(across.size(), 2u);
  EXPECT_EQ(across[0].time_ms, 3280);
  EXPECT_EQ(across[1].time_ms, 7000);
  EXPECT_EQ(across[1].event.x, 1380);

  // Two whole cycles, in time order, key included only on request.
  EXPECT_EQ(script_window(0, 12000, true).size(), 24u);
  EXPECT_EQ(script_window(0, 12000, false).size(), 22u);
  const auto two = script_window(0, 12000, true);
  for (std::size_t i = 1; i < two.size(); ++i) EXPECT_LT(two[i - 1].time_ms, two[i].time_ms);

  // A NaN bound gives no entries at all.
  EXPECT_TRUE(script_window(std::numeric_limits<double>::quiet_NaN(), 500, true).empty());
}

struct TickCase {
  bool keys;
  std::vector<std::vector<InputEvent>> batches;  // ticks 0, 1, 2, ...
};

// At rate 1, tick n is due at n s and holds the script entries in [(n - 1) s, n s). It ends with a
// Move at its due time only when the cursor has changed, so ticks 4 and 5, while the cursor rests
// at (424, 764), carry no Move and tick 5 is empty.
TEST(MockTicker, BatchesAtRateOneFromStartZero) {
  const std::vector<InputEvent> third_with_key = {
      make(K::Scroll, 1160, 418, 2e6, 3),
      make(K::Key, 843, 564, 2.3e6, 0, kCommandK),
      make(K::Move, 421, 761, 3e6),
  };
  // Without keys the Key entry at 2.3 s is left out and nothing takes its place.
  const std::vector<InputEvent> third_without_key = {make(K::Scroll, 1160, 418, 2e6, 3), make(K::Move, 421, 761, 3e6)};
  auto ticks = [](std::vector<InputEvent> third) {
    return std::vector<std::vector<InputEvent>>{
        {make(K::Move, 960, 540, 0)},
        {make(K::Move, 1380, 320, 1e6)},
        {make(K::Down, 1380, 320, 1.00e6), make(K::Up, 1380, 320, 1.08e6), make(K::Down, 1384, 326, 1.25e6),
         make(K::Up, 1384, 326, 1.33e6), make(K::Down, 1376, 318, 1.50e6), make(K::Up, 1376, 318, 1.58e6),
         make(K::Move, 1160, 418, 2e6)},
        std::move(third),
        {make(K::Down, 420, 760, 3.00e6), make(K::Up, 420, 760, 3.08e6), make(K::Down, 424, 764, 3.20e6),
         make(K::Up, 424, 764, 3.28e6)},
        {},
        {make(K::Move, 960, 540, 6e6)},
        {make(K::Move, 1380, 320, 7e6)},  // the next cycle begins like the first
        {make(K::Down, 1380, 320, 7.00e6), make(K::Up, 1380, 320, 7.08e6), make(K::Down, 1384, 326, 7.25e6),
         make(K::Up, 1384, 326, 7.33e6), make(K::Down, 1376, 318, 7.50e6), make(K::Up, 1376, 318, 7.58e6),
         make(K::Move, 1160, 418, 8e6)},
    };
  };
  const TickCase cases[] = {{true, ticks(third_with_key)}, {false, ticks(third_without_key)}};

  for (const TickCase& c : cases) {
    MockTicker ticker(0, 1, c.keys);
    for (std::size_t tick = 0; tick < c.batches.size(); ++tick) {
      // next_tick counts the ticks already run, and next_due_us is start plus that count times 1e6
      // / rate.
      EXPECT_EQ(ticker.next_tick(), tick);
      EXPECT_EQ(ticker.next_due_us(), static_cast<double>(tick) * 1e6);
      const std::vector<InputEvent> batch = ticker.run_next_tick();
      EXPECT_EQ(batch, c.batches[tick]) << "keys=" << c.keys << " tick " << tick << "\n got:  " << describe(batch)
                                        << "\n want: " << describe(c.batches[tick]);
    }
  }
}

TEST(MockTicker, FirstBatchIsOneMoveAtTheStart) {
  // Rate 0 is included: whatever the rate, the first batch is the single Move at the starting
  // point, stamped with the start.
  for (double start : {0.0, 1.5, 987654321.125, 4.5e12}) {
    for (std::uint32_t rate : {0u, 1u, 60u, 240u, 1000u}) {
      MockTicker ticker(start, rate, true);
      EXPECT_EQ(ticker.next_due_us(), start);
      EXPECT_EQ(ticker.run_next_tick(), (std::vector<InputEvent>{make(K::Move, 960, 540, start)}))
          << "start " << start << " rate " << rate;
    }
  }
}

// Every scripted entry of the first cycle comes out exactly once, whatever the rate and start,
// including entries whose time equals a tick's window end.
TEST(MockTicker, EveryScriptedEventLandsInExactlyOneWindow) {
  for (bool keys : {true, false}) {
    const std::vector<ScriptEntry> cycle = script_window(0, 6000, keys);
    ASSERT_EQ(cycle.size(), keys ? 12u : 11u);
    for (double start : {0.0, 123456789.123}) {
      for (std::uint32_t rate : {1u, 7u, 10u, 50u, 60u, 240u}) {
        MockTicker ticker(start, rate, keys);
        std::vector<InputEvent> scripted;
        // Stops after the tick due 6 s after start, whose window ends exactly at 6000 ms, so the
        // whole first cycle has been covered.
        while (ticker.next_due_us() - start <= 6'000'000) {
          for (InputEvent& e : ticker.run_next_tick()) {
            // Moves are dropped because their number depends on the rate; only scripted entries
            // are compared.
            if (e.kind != K::Move) scripted.push_back(std::move(e));
          }
        }
        ASSERT_EQ(scripted.size(), cycle.size()) << "rate " << rate << " start " << start;
        for (std::size_t i = 0; i < cycle.size(); ++i) {
          InputEvent want = cycle[i].event;
          // The ticker stamps each entry with its script time in µs plus start. Rates 7 and 60
          // give tick lengths that are not whole numbers (1e6 / 7 µs), so any rounding that put an
          // entry in two windows or in none would show here.
          want.timestamp_us = cycle[i].time_ms * 1000 + start;
          EXPECT_EQ(scripted[i], want) << "rate " << rate << " entry " << i;
        }
      }
    }
  }
}

TEST(MockTicker, EntryOnATickBoundaryGoesToTheNextTick) {
  // At rate 10 from 0, tick 23 ends its window exactly at 2300 ms, where the key press is.
  MockTicker ticker(0, 10, true);
  for (int tick = 0; tick < 23; ++tick) {
    for (const InputEvent& e : ticker.run_next_tick()) EXPECT_NE(e.kind, K::Key) << "tick " << tick;
  }
  const std::vector<InputEvent> boundary_tick = ticker.run_next_tick();  // tick 23: [2200, 2300)
  for (const InputEvent& e : boundary_tick) EXPECT_NE(e.kind, K::Key);
  const std::vector<InputEvent> next_tick = ticker.run_next_tick();  // tick 24: [2300, 2400)
  ASSERT_FALSE(next_tick.empty());
  // The key is the front of tick 24 because that tick's window opens exactly at 2300 ms.
  EXPECT_EQ(next_tick.front(), make(K::Key, 843, 564, 2.3e6, 0, kCommandK));
}

// Records what the worker hands over and lets the test wait for it.
class RecordingSink final : public InputEventSink {
 public:
  // Errors are kept apart and do not wake waiters; only a batch notifies wait_for_batches.
  void deliver(Event event) override {
    std::lock_guard lock(mutex_);
    if (auto* error = std::get_if<CodedError>(&event)) {
      errors_.push_back(std::move(*error));
      return;
    }
    batches_.push_back(std::get<InputBatch>(std::move(event)));
    arrived_.notify_all();
  }
  bool wait_for_batches(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The 10 s bound turns a stalled worker into a failure instead of a hang, and the predicate
    // also covers batches that arrived before the wait began.
    return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return batches_.size() >= count; });
  }
  // Returns a copy taken under the lock, so the test can read it while the worker still delivers.
  std::vector<std::vector<InputEvent>> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::size_t error_count() {
    std::lock_guard lock(mutex_);
    return errors_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<InputEvent>> batches_;
  std::vector<CodedError> errors_;
};

TEST(MockBackend, SessionDeliversTheScriptUntilStoppedAndThenLetsGoOfTheSink) {
  auto backend = make_mock_input_backend();
  EXPECT_EQ(backend->name(), "mock");
  EXPECT_EQ(backend->permission_status(), PermissionStatus::Granted);
  EXPECT_EQ(backend->request_permission(), PermissionStatus::Granted);

  auto sink = std::make_shared<RecordingSink>();
  // Rate 240, keys on; the session comes back inside a result that must be checked before it is
  // moved out.
  auto started = backend->start(240, true, sink);
  ASSERT_TRUE(started.ok());
  std::unique_ptr<InputSession> session = std::move(started).value();
  ASSERT_TRUE(sink->wait_for_batches(3));
  session->stop();
  session->stop();                 // a second stop does nothing
  // A use count of 1 means stop() returned only after the worker had released its shared_ptr,
  // leaving the test as the sole owner.
  EXPECT_EQ(sink.use_count(), 1);  // the worker has ended and dropped its share

  const auto batches = sink->batches();
  ASSERT_EQ(batches[0].size(), 1u);
  EXPECT_EQ(batches[0][0].kind, K::Move);
  EXPECT_EQ(batches[0][0].x, 960);
  EXPECT_EQ(batches[0][0].y, 540);
  // Starts below any timestamp, so the first event passes; timestamps must not decrease within or
  // across batches.
  double previous = -1;
  for (const auto& batch : batches) {
    // The test requires every delivered batch to hold at least one event.
    ASSERT_FALSE(batch.empty());
    for (const InputEvent& e : batch) {
      EXPECT_GE(e.timestamp_us, previous);
      previous = e.timestamp_us;
    }
  }
  EXPECT_EQ(sink->error_count(), 0u);
}

TEST(MockBackend, DestroyingARunningSessionStopsIt) {
  auto sink = std::make_shared<RecordingSink>();
  {
    // The session lives only in started, so leaving the block destroys it while it is still
    // running.
    auto started = make_mock_input_backend()->start(1, false, sink);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(sink->wait_for_batches(1));
  }
  EXPECT_EQ(sink.use_count(), 1);
}

}  // namespace
}  // namespace tessorin::input::mock
