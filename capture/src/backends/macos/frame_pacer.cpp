#include "frame_pacer.hpp"

#include <cmath>

namespace tessorin::capture::sck {

bool FramePacer::accept(double timestamp_us) {
  MutexLock lock(mutex_);
  if (has_due_ && due_us_ > timestamp_us + 0.25 * interval_us_) return false;
  // fmax takes due_us_ when the other side is NaN.
  due_us_ = has_due_ ? interval_us_ + std::fmax(due_us_, timestamp_us - interval_us_) : timestamp_us + interval_us_;
  has_due_ = true;
  return true;
}

}  // namespace tessorin::capture::sck
