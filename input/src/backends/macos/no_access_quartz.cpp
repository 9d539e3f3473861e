#include "backends/macos/no_access_quartz.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessorin::input::quartz {
namespace {

[[noreturn]] void without_a_tap(const char* call) {
  std::fprintf(stderr, "tessorin_input: %s without an event tap\n", call);
  std::abort();
}

}  // namespace

RunLoopSource* NoAccessQuartz::create_run_loop_source(EventTap*) { without_a_tap("create_run_loop_source"); }
RunLoop* NoAccessQuartz::copy_current_run_loop() { without_a_tap("copy_current_run_loop"); }
void NoAccessQuartz::add_source_in_common_modes(RunLoop*, RunLoopSource*) {
  without_a_tap("add_source_in_common_modes");
}
void NoAccessQuartz::enable_tap(EventTap*, bool) { without_a_tap("enable_tap"); }
RunLoopExit NoAccessQuartz::run_current_loop_once(double) { without_a_tap("run_current_loop_once"); }
void NoAccessQuartz::invalidate_tap(EventTap*) { without_a_tap("invalidate_tap"); }
EventSource* NoAccessQuartz::create_combined_session_event_source() {
  without_a_tap("create_combined_session_event_source");
}
Event* NoAccessQuartz::create_event(EventSource*) { without_a_tap("create_event"); }
Location NoAccessQuartz::event_location(const Event*) { without_a_tap("event_location"); }
void NoAccessQuartz::release(EventTap*) { without_a_tap("release(EventTap)"); }
void NoAccessQuartz::release(RunLoopSource*) { without_a_tap("release(RunLoopSource)"); }
void NoAccessQuartz::release(RunLoop*) { without_a_tap("release(RunLoop)"); }
void NoAccessQuartz::release(EventSource*) { without_a_tap("release(EventSource)"); }
void NoAccessQuartz::release(Event*) { without_a_tap("release(Event)"); }

}  // namespace tessorin::input::quartz
