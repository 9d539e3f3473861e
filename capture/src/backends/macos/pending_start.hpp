#pragma once

#include <chrono>
#include <optional>

#include "errors.hpp"
#include "port/stream.hpp"
#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::sck {

// A stream's start as its completion block and the thread that waits for it share it. The
// completion may come after the waiter has given up, and even after the stop the waiter sent
// meanwhile was answered with an error: the framework then starts the stream anyway. So the
// waiter that gives up hands the stream over, and a late successful completion stops it itself.
class PendingStart {
 public:
  // From the completion block, which shares this object with the waiter: once, on a framework
  // thread.
  void complete(std::optional<NsError> error) EXCLUDES(mutex_);

  // Waits for the completion until `deadline`: success, the start's error, or FAILED "Starting
  // the recording timed out", after which `stream` is asked to stop at once and is stopped again
  // should its start still complete.
  Result<Done, CodedError> wait_until(std::chrono::steady_clock::time_point deadline, const Owned<Stream>& stream)
      EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  CondVar completed_;
  std::optional<std::optional<NsError>> outcome_ GUARDED_BY(mutex_);  // set by the completion
  Owned<Stream> abandoned_ GUARDED_BY(mutex_);                        // set by a waiter that gave up
};

}  // namespace tessorin::capture::sck
