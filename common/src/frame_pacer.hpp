#pragma once

#include "thread_annotations.hpp"

namespace tessorin {

// Paces a stream's frames to one per interval, for streams whose frames arrive (macOS) and
// streams that make their own when due (x11). A frame is let through up to a quarter interval
// before it is due; each accepted frame moves the due time on by one interval, or to the frame's
// own time when the frame came more than an interval late (so the frame after a pause is let
// through at once, and the schedule resumes from there).
class FramePacer {
 public:
  explicit FramePacer(double interval_us) : interval_us_(interval_us) {}

  // Whether the frame stamped timestamp_us is delivered; advances the schedule when it is. Safe
  // to call from several threads.
  bool accept(double timestamp_us) EXCLUDES(mutex_);
  double interval_us() const { return interval_us_; }
  // When the next frame is due; 0 before the first.
  double due_us() const EXCLUDES(mutex_);

 private:
  const double interval_us_;
  mutable Mutex mutex_;
  bool has_due_ GUARDED_BY(mutex_) = false;
  double due_us_ GUARDED_BY(mutex_) = 0;  // meaningful once has_due_ is set
};

}  // namespace tessorin
