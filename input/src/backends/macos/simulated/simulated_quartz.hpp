#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "backends/macos/quartz_port.hpp"
#include "thread_annotations.hpp"

namespace tessorin::input::quartz {

// One event as a test posts it to the simulated system.
struct SimulatedEvent {
  std::uint32_t type = 0;
  double x = 0;
  double y = 0;
  std::uint64_t flags = 0;
  std::int64_t key_code = 0;
  std::int64_t scroll_axis1 = 0;  // vertical lines
  std::int64_t scroll_axis2 = 0;  // horizontal lines
  // Continuous scrolling (a trackpad, momentum): the fixed-point deltas carry the motion.
  bool continuous = false;
  double fixed_axis1 = 0;  // vertical, lines with a fraction
  double fixed_axis2 = 0;  // horizontal
};

// Which step of cursor sampling the system refuses.
enum class SamplingFault { None, EventSource, Event };

// Input Monitoring, event taps and run loops as the system behaves, with no system underneath:
// the only port where the system's frameworks are missing, and the stage that tests script.
//
// It holds one tap at a time. Events that a test posts reach that tap only while it is enabled and
// subscribed to their type; they are handed to its callback on the thread whose run loop holds
// the tap's source, one per pass of run_current_loop_once. A pass also ends when the period runs
// out: in real time by default, or, once a test steps time by hand, only when the test says one
// period has passed (elapse).
//
// It starts with no access, in real time. Misuse of a handle (released twice, used after release,
// of the wrong kind or never handed out) prints what happened and aborts. It keeps every object it
// handed out, so that a stale handle is always recognised; it suits tests and short sessions.
//
// Every member function may be called from any thread.
class SimulatedQuartz final : public QuartzPort {
 public:
  SimulatedQuartz();
  ~SimulatedQuartz() override;

  // Scripting.
  void set_listen_access(bool granted);
  // Without access the system drops from a tap's mask the types the process may not see and
  // fails only when nothing is left; these are the types it may see all the same (none at first).
  void set_visible_without_access(std::uint64_t event_mask);
  void fail_tap_creation(bool fail);
  void fail_source_creation(bool fail);
  // Tap creation takes this long before it answers.
  void stall_tap_creation(std::chrono::milliseconds stall);
  void fail_cursor_sampling(SamplingFault fault);
  void move_cursor(double x, double y);
  // Whether the event was queued for the tap.
  bool post(const SimulatedEvent& event);
  // The system switches the tap off and tells its callback why (kTapDisabledByTimeout or
  // kTapDisabledByUserInput).
  void disable_tap(std::uint32_t notice);
  // The system invalidates the tap by itself: its source leaves the run loop, which from then on
  // has nothing to run and returns at once (Finished). The backend still invalidates and
  // releases it as usual.
  void invalidate_tap_as_the_system();
  // Stepped time: a pass that has nothing to handle waits for elapse. Off: periods run out in
  // real time again, and a pass already waiting sees its period's end at once if it has passed.
  void step_time_manually(bool manual);
  // One period passes for the run loop: the next pass with nothing to handle before it times out.
  void elapse();
  // Waits until the run loop is waiting with nothing left to handle, which, in stepped time, means
  // every posted event and elapsed period has been through a whole pass of the worker's loop.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // What happened.
  std::uint64_t tap_mask() const;  // as the last tap was made, after any reduction for access
  std::vector<bool> enable_calls() const;
  std::size_t taps_created() const;
  std::size_t taps_invalidated() const;
  std::size_t sources_created() const;
  std::size_t run_loop_passes() const;
  double last_run_loop_period() const;  // the seconds the latest pass was given
  std::size_t unreleased() const;       // objects handed out and not yet released

  // QuartzPort.
  bool preflight_listen_access() override;
  bool request_listen_access() override;
  EventTap* create_listen_only_session_tap(std::uint64_t event_mask, TapCallback callback, void* context) override;
  RunLoopSource* create_run_loop_source(EventTap* tap) override;
  RunLoop* copy_current_run_loop() override;
  void add_source_in_common_modes(RunLoop* loop, RunLoopSource* source) override;
  void enable_tap(EventTap* tap, bool enable) override;
  RunLoopExit run_current_loop_once(double seconds) override;
  void invalidate_tap(EventTap* tap) override;
  EventSource* create_combined_session_event_source() override;
  Event* create_event(EventSource* source) override;
  Location event_location(const Event* event) override;
  void release(EventTap* tap) override;
  void release(RunLoopSource* source) override;
  void release(RunLoop* loop) override;
  void release(EventSource* source) override;
  void release(Event* event) override;

 private:
  enum class Kind { Tap, Source, RunLoop, EventSource, Event };
  struct Object;

  // A pass's work: an event for the tap, or the end of one period.
  struct Happening {
    bool period_ends = false;
    SimulatedEvent event;
  };

  Object& hand_out(Kind kind) REQUIRES(mutex_);
  Object& live(const void* handle, Kind kind, const char* call) REQUIRES(mutex_);
  void release_object(const void* handle, Kind kind) EXCLUDES(mutex_);
  Object* attached_tap_for_this_thread() REQUIRES(mutex_);

  mutable Mutex mutex_;
  CondVar changed_;
  std::map<const void*, std::unique_ptr<Object>> objects_ GUARDED_BY(mutex_);
  Object* tap_ GUARDED_BY(mutex_) = nullptr;  // the tap that events are posted to, if any
  std::deque<Happening> happenings_ GUARDED_BY(mutex_);
  bool waiting_in_run_loop_ GUARDED_BY(mutex_) = false;

  bool access_ GUARDED_BY(mutex_) = false;
  std::uint64_t visible_without_access_ GUARDED_BY(mutex_) = 0;
  bool fail_tap_creation_ GUARDED_BY(mutex_) = false;
  bool fail_source_creation_ GUARDED_BY(mutex_) = false;
  std::chrono::milliseconds tap_creation_stall_ GUARDED_BY(mutex_){0};
  SamplingFault sampling_fault_ GUARDED_BY(mutex_) = SamplingFault::None;
  Location cursor_ GUARDED_BY(mutex_){0, 0};
  bool manual_time_ GUARDED_BY(mutex_) = false;

  std::uint64_t tap_mask_ GUARDED_BY(mutex_) = 0;
  std::vector<bool> enable_calls_ GUARDED_BY(mutex_);
  std::size_t taps_created_ GUARDED_BY(mutex_) = 0;
  std::size_t taps_invalidated_ GUARDED_BY(mutex_) = 0;
  std::size_t sources_created_ GUARDED_BY(mutex_) = 0;
  std::size_t run_loop_passes_ GUARDED_BY(mutex_) = 0;
  double last_run_loop_period_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessorin::input::quartz
