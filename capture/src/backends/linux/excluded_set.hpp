#pragma once

#include <cstdint>
#include <set>

#include "thread_annotations.hpp"

namespace tessorin::capture::linux_backend {

// The windows the backend hides from display streams, read by every running stream each frame.
class ExcludedSet {
 public:
  void add(std::uint64_t window) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    windows_.insert(window);
  }
  void remove(std::uint64_t window) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    windows_.erase(window);
  }
  std::set<std::uint64_t> snapshot() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return windows_;
  }

 private:
  mutable Mutex mutex_;
  std::set<std::uint64_t> windows_ GUARDED_BY(mutex_);
};

}  // namespace tessorin::capture::linux_backend
