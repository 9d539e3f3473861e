#include "frame_pacer.hpp"

#include <cmath>

namespace tessorin {

bool FramePacer::accept(double timestamp_us) {
  MutexLock lock(mutex_);
  if (has_due_ && due_us_ > timestamp_us + 0.25 * interval_us_) return false;
  // fmax takes due_us_ when the other side is NaN.
  due_us_ = has_due_ ? interval_us_ + std::fmax(due_us_, timestamp_us - interval_us_) : timestamp_us + interval_us_;
  has_due_ = true;
  return true;
}

double FramePacer::due_us() const {
  MutexLock lock(mutex_);
  return has_due_ ? due_us_ : 0;
}

}  // namespace tessorin
