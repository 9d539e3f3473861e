// How many mock pictures are drawn at once, across every screen session of the process. Drawing
// is the mock's whole cost: with many more sessions than cores, every session drawing at once
// buries the host's JavaScript thread among that many busy threads, and it can no longer take the
// frames. With at most one drawer per core, it competes with a handful; sessions beyond what the
// machine can draw fall behind, and their frames wait for room in flight instead of piling up.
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

  // One slot per core of the machine (one when the count is unknown).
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
