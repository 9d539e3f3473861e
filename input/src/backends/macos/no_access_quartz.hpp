#pragma once

#include "backends/macos/quartz_port.hpp"

namespace tessorin::input::quartz {

// Quartz as the event-tap backend sees it where the system's event services do not exist: Input
// Monitoring is never granted and no tap can be made, so every start fails with
// PERMISSION_DENIED at once. Without a tap the worker never reaches run loops or cursor sampling;
// a call to one of those is a fault in the backend and ends the process with a message.
class NoAccessQuartz final : public QuartzPort {
 public:
  bool preflight_listen_access() override { return false; }
  bool request_listen_access() override { return false; }
  EventTap* create_listen_only_session_tap(std::uint64_t, TapCallback, void*) override { return nullptr; }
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
};

}  // namespace tessorin::input::quartz
