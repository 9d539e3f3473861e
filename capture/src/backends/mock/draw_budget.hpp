// How many mock pictures are drawn at once, across every screen session of the process. Drawing
// is the mock's whole cost; with more sessions than cores, unlimited drawing takes every core and
// starves the host's JavaScript thread, which then cannot even take the frames. With one core
// left free, sessions beyond what the machine can draw fall behind and skip instead.
#pragma once

#include <atomic>
#include <cstddef>

#include "session_thread.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::mock {

class DrawBudget {
 public:
  explicit DrawBudget(std::size_t slots) : free_(slots) {}

  // Waits for a free slot; false, with no slot taken, once a stop is requested.
  bool acquire(const StopSignal& stop) EXCLUDES(mutex_);
  void release() EXCLUDES(mutex_);

  // Leaves the host one core of the machine's cores (at least one slot).
  static DrawBudget& for_process();

 private:
  Mutex mutex_;
  CondVar freed_;
  std::size_t free_ GUARDED_BY(mutex_);
};

// One slot held for a scope.
class DrawSlot {
 public:
  DrawSlot(DrawBudget& budget, const StopSignal& stop) : budget_(budget), held_(budget.acquire(stop)) {}
  ~DrawSlot() {
    if (held_) budget_.release();
  }
  DrawSlot(const DrawSlot&) = delete;
  DrawSlot& operator=(const DrawSlot&) = delete;
  explicit operator bool() const { return held_; }

 private:
  DrawBudget& budget_;
  const bool held_;
};

}  // namespace tessorin::capture::mock
