#include "backends/macos/simulated/simulated_quartz.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tessorin::input::quartz {
namespace {

[[noreturn]] void misuse(const char* call, const char* what) {
  std::fprintf(stderr, "simulated Quartz misuse in %s: %s\n", call, what);
  std::abort();
}

// A fixed-point field as its integer reads: 16.16 bits.
std::int64_t fixed_point(double value) { return static_cast<std::int64_t>(std::llround(value * 65536.0)); }

// A posted event as the tap's callback reads it. Fields the event does not carry read as 0.
class SimulatedEventView final : public EventView {
 public:
  explicit SimulatedEventView(const SimulatedEvent& event) : event_(event) {}

  Location location() const override { return {event_.x, event_.y}; }
  std::int64_t integer_field(std::uint32_t field) const override {
    switch (field) {
      case kKeyCodeField:
        return event_.key_code;
      case kScrollVerticalLinesField:
        return event_.scroll_axis1;
      case kScrollHorizontalLinesField:
        return event_.scroll_axis2;
      case kScrollIsContinuousField:
        return event_.continuous ? 1 : 0;
      case kScrollVerticalFixedPtField:
        return fixed_point(event_.fixed_axis1);
      case kScrollHorizontalFixedPtField:
        return fixed_point(event_.fixed_axis2);
      default:
        return 0;
    }
  }
  // Fixed-point fields converted, the others as their integers.
  double double_field(std::uint32_t field) const override {
    switch (field) {
      case kScrollVerticalFixedPtField:
        return event_.fixed_axis1;
      case kScrollHorizontalFixedPtField:
        return event_.fixed_axis2;
      default:
        return static_cast<double>(integer_field(field));
    }
  }
  std::uint64_t flags() const override { return event_.flags; }

 private:
  const SimulatedEvent& event_;
};

bool subscribed(std::uint64_t mask, std::uint32_t type) {
  return type < 64 && (mask & (std::uint64_t{1} << type)) != 0;
}

}  // namespace

// Every kind of handle is one of these; only the fields of its kind are used.
struct SimulatedQuartz::Object {
  Kind kind;
  bool released = false;

  // Tap.
  std::uint64_t mask = 0;
  TapCallback callback = nullptr;
  void* context = nullptr;
  bool enabled = true;  // taps start enabled
  bool invalidated = false;
  bool invalidated_by_system = false;
  std::optional<std::thread::id> run_loop_thread;  // whose run loop holds its source

  // Source: the tap it feeds. Run loop: the thread it belongs to.
  Object* tap = nullptr;
  std::thread::id thread;

  // Event.
  Location location{0, 0};
};

SimulatedQuartz::SimulatedQuartz() = default;
SimulatedQuartz::~SimulatedQuartz() = default;

void SimulatedQuartz::set_listen_access(bool granted) {
  MutexLock lock(mutex_);
  access_ = granted;
}

void SimulatedQuartz::set_visible_without_access(std::uint64_t event_mask) {
  MutexLock lock(mutex_);
  visible_without_access_ = event_mask;
}

void SimulatedQuartz::fail_tap_creation(bool fail) {
  MutexLock lock(mutex_);
  fail_tap_creation_ = fail;
}

void SimulatedQuartz::fail_source_creation(bool fail) {
  MutexLock lock(mutex_);
  fail_source_creation_ = fail;
}

void SimulatedQuartz::stall_tap_creation(std::chrono::milliseconds stall) {
  MutexLock lock(mutex_);
  tap_creation_stall_ = stall;
}

void SimulatedQuartz::fail_cursor_sampling(SamplingFault fault) {
  MutexLock lock(mutex_);
  sampling_fault_ = fault;
}

void SimulatedQuartz::move_cursor(double x, double y) {
  MutexLock lock(mutex_);
  cursor_ = {x, y};
}

bool SimulatedQuartz::post(const SimulatedEvent& event) {
  MutexLock lock(mutex_);
  if (tap_ == nullptr || tap_->invalidated || !tap_->enabled || !subscribed(tap_->mask, event.type)) return false;
  happenings_.push_back({false, event});
  changed_.notify_all();
  return true;
}

void SimulatedQuartz::disable_tap(std::uint32_t notice) {
  MutexLock lock(mutex_);
  if (tap_ == nullptr || tap_->invalidated) misuse("disable_tap", "there is no tap to disable");
  if (notice != kTapDisabledByTimeout && notice != kTapDisabledByUserInput) {
    misuse("disable_tap", "the notice is not one of the two disabled notices");
  }
  tap_->enabled = false;
  SimulatedEvent event;
  event.type = notice;
  happenings_.push_back({false, event});
  changed_.notify_all();
}

void SimulatedQuartz::step_time_manually(bool manual) {
  MutexLock lock(mutex_);
  manual_time_ = manual;
  changed_.notify_all();
}

void SimulatedQuartz::elapse() {
  MutexLock lock(mutex_);
  happenings_.push_back({true, {}});
  changed_.notify_all();
}

bool SimulatedQuartz::settle(std::chrono::milliseconds limit) {
  MutexLock lock(mutex_);
  return changed_.wait_for(mutex_, limit,
                           [&]() REQUIRES(mutex_) { return waiting_in_run_loop_ && happenings_.empty(); });
}

std::uint64_t SimulatedQuartz::tap_mask() const {
  MutexLock lock(mutex_);
  return tap_mask_;
}

std::vector<bool> SimulatedQuartz::enable_calls() const {
  MutexLock lock(mutex_);
  return enable_calls_;
}

std::size_t SimulatedQuartz::taps_created() const {
  MutexLock lock(mutex_);
  return taps_created_;
}

std::size_t SimulatedQuartz::taps_invalidated() const {
  MutexLock lock(mutex_);
  return taps_invalidated_;
}

std::size_t SimulatedQuartz::sources_created() const {
  MutexLock lock(mutex_);
  return sources_created_;
}

std::size_t SimulatedQuartz::run_loop_passes() const {
  MutexLock lock(mutex_);
  return run_loop_passes_;
}

double SimulatedQuartz::last_run_loop_period() const {
  MutexLock lock(mutex_);
  return last_run_loop_period_;
}

std::size_t SimulatedQuartz::unreleased() const {
  MutexLock lock(mutex_);
  std::size_t count = 0;
  for (const auto& [handle, object] : objects_) count += object->released ? 0 : 1;
  return count;
}

bool SimulatedQuartz::preflight_listen_access() {
  MutexLock lock(mutex_);
  return access_;
}

bool SimulatedQuartz::request_listen_access() {
  MutexLock lock(mutex_);
  return access_;
}

EventTap* SimulatedQuartz::create_listen_only_session_tap(std::uint64_t event_mask, TapCallback callback,
                                                          void* context) {
  MutexLock lock(mutex_);
  if (callback == nullptr) misuse("create_listen_only_session_tap", "no callback");
  if (tap_ != nullptr && !(tap_->invalidated && tap_->released)) {
    misuse("create_listen_only_session_tap", "the simulated system holds one tap at a time");
  }
  if (tap_creation_stall_.count() > 0) {
    // The system being slow to answer, not the caller waiting for something.
    const auto stall = tap_creation_stall_;
    lock.unlock();
    std::this_thread::sleep_for(stall);
    lock.lock();
  }
  const std::uint64_t mask = access_ ? event_mask : event_mask & visible_without_access_;
  if (fail_tap_creation_ || mask == 0) return nullptr;

  Object& tap = hand_out(Kind::Tap);
  tap.mask = mask;
  tap.callback = callback;
  tap.context = context;
  tap_ = &tap;
  tap_mask_ = mask;
  ++taps_created_;
  happenings_.clear();  // periods elapsed before the tap existed are nobody's
  return reinterpret_cast<EventTap*>(&tap);
}

RunLoopSource* SimulatedQuartz::create_run_loop_source(EventTap* tap) {
  MutexLock lock(mutex_);
  Object& owner = live(tap, Kind::Tap, "create_run_loop_source");
  if (fail_source_creation_) return nullptr;
  Object& source = hand_out(Kind::Source);
  source.tap = &owner;
  ++sources_created_;
  return reinterpret_cast<RunLoopSource*>(&source);
}

RunLoop* SimulatedQuartz::copy_current_run_loop() {
  MutexLock lock(mutex_);
  Object& loop = hand_out(Kind::RunLoop);
  loop.thread = std::this_thread::get_id();
  return reinterpret_cast<RunLoop*>(&loop);
}

void SimulatedQuartz::add_source_in_common_modes(RunLoop* loop, RunLoopSource* source) {
  MutexLock lock(mutex_);
  const Object& run_loop = live(loop, Kind::RunLoop, "add_source_in_common_modes");
  Object& added = live(source, Kind::Source, "add_source_in_common_modes");
  added.tap->run_loop_thread = run_loop.thread;
}

void SimulatedQuartz::enable_tap(EventTap* tap, bool enable) {
  MutexLock lock(mutex_);
  Object& object = live(tap, Kind::Tap, "enable_tap");
  enable_calls_.push_back(enable);
  object.enabled = enable;
}

RunLoopExit SimulatedQuartz::run_current_loop_once(double seconds) {
  MutexLock lock(mutex_);
  ++run_loop_passes_;
  last_run_loop_period_ = seconds;
  Object* tap = attached_tap_for_this_thread();
  // A run loop with no source returns at once.
  if (tap == nullptr) return RunLoopExit::Finished;

  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  waiting_in_run_loop_ = true;
  changed_.notify_all();
  while (happenings_.empty()) {
    if (manual_time_) {
      changed_.wait(mutex_);
    } else if (changed_.wait_until(mutex_, deadline) == std::cv_status::timeout && happenings_.empty()) {
      waiting_in_run_loop_ = false;
      return RunLoopExit::TimedOut;
    }
    if (attached_tap_for_this_thread() == nullptr) {
      waiting_in_run_loop_ = false;  // the source left while the loop waited
      changed_.notify_all();
      return RunLoopExit::Finished;
    }
  }
  waiting_in_run_loop_ = false;
  const Happening happening = happenings_.front();
  happenings_.pop_front();
  changed_.notify_all();
  if (happening.period_ends) return RunLoopExit::TimedOut;

  // The callback may call back into the system (to re-enable the tap), so it runs unlocked.
  const TapCallback callback = tap->callback;
  void* const context = tap->context;
  lock.unlock();
  const SimulatedEventView view(happening.event);
  callback(context, happening.event.type, view);
  return RunLoopExit::HandledSource;
}

void SimulatedQuartz::invalidate_tap_as_the_system() {
  MutexLock lock(mutex_);
  if (tap_ == nullptr || tap_->invalidated) return;
  tap_->invalidated_by_system = true;
  happenings_.clear();
  changed_.notify_all();
}

void SimulatedQuartz::invalidate_tap(EventTap* tap) {
  MutexLock lock(mutex_);
  Object& object = live(tap, Kind::Tap, "invalidate_tap");
  if (object.invalidated) return;
  object.invalidated = true;
  object.run_loop_thread.reset();  // its source leaves every run loop
  ++taps_invalidated_;
  happenings_.clear();
  changed_.notify_all();
}

EventSource* SimulatedQuartz::create_combined_session_event_source() {
  MutexLock lock(mutex_);
  if (sampling_fault_ == SamplingFault::EventSource) return nullptr;
  return reinterpret_cast<EventSource*>(&hand_out(Kind::EventSource));
}

Event* SimulatedQuartz::create_event(EventSource* source) {
  MutexLock lock(mutex_);
  live(source, Kind::EventSource, "create_event");
  if (sampling_fault_ == SamplingFault::Event) return nullptr;
  Object& event = hand_out(Kind::Event);
  event.location = cursor_;
  return reinterpret_cast<Event*>(&event);
}

Location SimulatedQuartz::event_location(const Event* event) {
  MutexLock lock(mutex_);
  return live(event, Kind::Event, "event_location").location;
}

void SimulatedQuartz::release(EventTap* tap) { release_object(tap, Kind::Tap); }
void SimulatedQuartz::release(RunLoopSource* source) { release_object(source, Kind::Source); }
void SimulatedQuartz::release(RunLoop* loop) { release_object(loop, Kind::RunLoop); }
void SimulatedQuartz::release(EventSource* source) { release_object(source, Kind::EventSource); }
void SimulatedQuartz::release(Event* event) { release_object(event, Kind::Event); }

SimulatedQuartz::Object& SimulatedQuartz::hand_out(Kind kind) {
  auto object = std::make_unique<Object>();
  object->kind = kind;
  Object& handed_out = *object;
  objects_.emplace(&handed_out, std::move(object));
  return handed_out;
}

SimulatedQuartz::Object& SimulatedQuartz::live(const void* handle, Kind kind, const char* call) {
  const auto found = objects_.find(handle);
  if (found == objects_.end()) misuse(call, "the handle was never handed out");
  Object& object = *found->second;
  if (object.kind != kind) misuse(call, "the handle is of another kind");
  if (object.released) misuse(call, "the handle was already released");
  return object;
}

void SimulatedQuartz::release_object(const void* handle, Kind kind) {
  MutexLock lock(mutex_);
  live(handle, kind, "release").released = true;
}

SimulatedQuartz::Object* SimulatedQuartz::attached_tap_for_this_thread() {
  if (tap_ == nullptr || tap_->invalidated || tap_->invalidated_by_system ||
      tap_->run_loop_thread != std::this_thread::get_id()) {
    return nullptr;
  }
  return tap_;
}

}  // namespace tessorin::input::quartz
