#include "draw_budget.hpp"

#include <chrono>
#include <thread>

namespace tessorin::capture::mock {
namespace {

// How often a waiting thread looks at its stop flag; a stop never waits longer for it.
constexpr std::chrono::milliseconds kStopPoll{5};

}  // namespace

bool DrawBudget::acquire(const StopSignal& stop) {
  MutexLock lock(mutex_);
  for (;;) {
    if (stop.requested()) return false;
    if (freed_.wait_for(mutex_, kStopPoll, [this]() REQUIRES(mutex_) { return free_ > 0; })) break;
  }
  --free_;
  return true;
}

void DrawBudget::release() {
  MutexLock lock(mutex_);
  ++free_;
  freed_.notify_one();
}

DrawBudget& DrawBudget::for_process() {
  const unsigned cores = std::thread::hardware_concurrency();  // 0 when unknown
  static auto* const budget = new DrawBudget(cores > 0 ? cores : 1);
  return *budget;
}

}  // namespace tessorin::capture::mock
