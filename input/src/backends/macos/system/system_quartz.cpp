// The Quartz port over the system's event services and CoreFoundation run loops. Each method
// stands for the call named beside it and nothing more; every rule lives in the event-tap
// backend, which the simulated input system exercises. The handles the backend sees are the
// system's own objects (CFMachPortRef, CFRunLoopSourceRef, CFRunLoopRef, CGEventSourceRef,
// CGEventRef), except the tap, which travels with the box that its callback's refcon points to.
#include "backends/macos/system/system_quartz.hpp"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

namespace tessorin::input::quartz {
namespace {

// What the tap's refcon points to: the backend's callback and context. Freed only after the tap
// has been invalidated and released, so the system never calls back into a freed box.
struct TapBox {
  TapCallback callback = nullptr;
  void* context = nullptr;
  CFMachPortRef port = nullptr;
};

// A CGEventRef as the backend reads it. The disabled notices may come without an event: every
// read then gives zero.
class SystemEventView final : public EventView {
 public:
  explicit SystemEventView(CGEventRef event) : event_(event) {}
  // CGEventGetLocation
  Location location() const override {
    if (event_ == nullptr) return {0, 0};
    const CGPoint point = CGEventGetLocation(event_);
    return {point.x, point.y};
  }
  // CGEventGetIntegerValueField
  std::int64_t integer_field(std::uint32_t field) const override {
    if (event_ == nullptr) return 0;
    return CGEventGetIntegerValueField(event_, static_cast<CGEventField>(field));
  }
  // CGEventGetDoubleValueField
  double double_field(std::uint32_t field) const override {
    if (event_ == nullptr) return 0;
    return CGEventGetDoubleValueField(event_, static_cast<CGEventField>(field));
  }
  // CGEventGetFlags
  std::uint64_t flags() const override { return event_ == nullptr ? 0 : CGEventGetFlags(event_); }

 private:
  CGEventRef event_;
};

// The C callback that CGEventTapCreate calls, on the thread whose run loop holds the tap's
// source. Listen-only: the event is returned unchanged.
CGEventRef tap_trampoline(CGEventTapProxy, CGEventType type, CGEventRef event, void* refcon) {
  const TapBox* box = static_cast<const TapBox*>(refcon);
  if (box != nullptr && box->callback != nullptr) {
    const SystemEventView view(event);
    box->callback(box->context, static_cast<std::uint32_t>(type), view);
  }
  return event;
}

TapBox* box_of(EventTap* tap) { return reinterpret_cast<TapBox*>(tap); }

class SystemQuartz final : public QuartzPort {
 public:
  // CGPreflightListenEventAccess
  bool preflight_listen_access() override { return CGPreflightListenEventAccess(); }
  // CGRequestListenEventAccess
  bool request_listen_access() override { return CGRequestListenEventAccess(); }

  // CGEventTapCreate(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionListenOnly, …)
  EventTap* create_listen_only_session_tap(std::uint64_t event_mask, TapCallback callback, void* context) override {
    auto* box = new TapBox{callback, context, nullptr};
    box->port = CGEventTapCreate(kCGSessionEventTap, kCGTailAppendEventTap, kCGEventTapOptionListenOnly,
                                 static_cast<CGEventMask>(event_mask), &tap_trampoline, box);
    if (box->port == nullptr) {
      delete box;  // no tap, so nothing can call back
      return nullptr;
    }
    return reinterpret_cast<EventTap*>(box);
  }
  // CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0)
  RunLoopSource* create_run_loop_source(EventTap* tap) override {
    return reinterpret_cast<RunLoopSource*>(CFMachPortCreateRunLoopSource(kCFAllocatorDefault, box_of(tap)->port, 0));
  }
  // CFRunLoopGetCurrent, then CFRetain
  RunLoop* copy_current_run_loop() override {
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRetain(loop);
    return reinterpret_cast<RunLoop*>(loop);
  }
  // CFRunLoopAddSource(loop, source, kCFRunLoopCommonModes)
  void add_source_in_common_modes(RunLoop* loop, RunLoopSource* source) override {
    CFRunLoopAddSource(reinterpret_cast<CFRunLoopRef>(loop), reinterpret_cast<CFRunLoopSourceRef>(source),
                       kCFRunLoopCommonModes);
  }
  // CGEventTapEnable
  void enable_tap(EventTap* tap, bool enable) override { CGEventTapEnable(box_of(tap)->port, enable); }
  // CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, true) and its four results
  RunLoopExit run_current_loop_once(double seconds) override {
    switch (CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, true)) {
      case kCFRunLoopRunFinished:
        return RunLoopExit::Finished;
      case kCFRunLoopRunStopped:
        return RunLoopExit::Stopped;
      case kCFRunLoopRunHandledSource:
        return RunLoopExit::HandledSource;
      case kCFRunLoopRunTimedOut:
      default:
        return RunLoopExit::TimedOut;
    }
  }
  // CFMachPortInvalidate
  void invalidate_tap(EventTap* tap) override { CFMachPortInvalidate(box_of(tap)->port); }

  // CGEventSourceCreate(kCGEventSourceStateCombinedSessionState)
  EventSource* create_combined_session_event_source() override {
    return reinterpret_cast<EventSource*>(CGEventSourceCreate(kCGEventSourceStateCombinedSessionState));
  }
  // CGEventCreate(source)
  Event* create_event(EventSource* source) override {
    return reinterpret_cast<Event*>(CGEventCreate(reinterpret_cast<CGEventSourceRef>(source)));
  }
  // CGEventGetLocation
  Location event_location(const Event* event) override {
    const CGPoint point = CGEventGetLocation(reinterpret_cast<CGEventRef>(const_cast<Event*>(event)));
    return {point.x, point.y};
  }

  // CFRelease of the tap's port, then the box: invalidated first (again, harmlessly, if the
  // backend already did), so the system cannot call back into the freed box.
  void release(EventTap* tap) override {
    TapBox* box = box_of(tap);
    CFMachPortInvalidate(box->port);
    CFRelease(box->port);
    delete box;
  }
  // CFRelease
  void release(RunLoopSource* source) override { CFRelease(reinterpret_cast<CFRunLoopSourceRef>(source)); }
  void release(RunLoop* loop) override { CFRelease(reinterpret_cast<CFRunLoopRef>(loop)); }
  void release(EventSource* source) override { CFRelease(reinterpret_cast<CGEventSourceRef>(source)); }
  void release(Event* event) override { CFRelease(reinterpret_cast<CGEventRef>(event)); }
};

}  // namespace

std::shared_ptr<QuartzPort> make_system_quartz() { return std::make_shared<SystemQuartz>(); }

}  // namespace tessorin::input::quartz
