#pragma once

#include <chrono>
#include <optional>

#include "errors.hpp"
#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin::input {

// Carries one answer from a session's worker thread to the caller of start: the tap is running,
// or why it is not. Shared by both sides; any thread may use either side.
class StartupChannel {
 public:
  using Answer = Result<Done, CodedError>;

  // Worker side. Only the first answer counts; an answer that comes after the caller stopped
  // waiting is kept but nobody reads it.
  void send(Answer answer);
  // Worker side: nothing more will be sent, so a caller still waiting stops waiting.
  void close();

  // Caller side: the answer, or nothing when the deadline passed or the worker closed the
  // channel without answering.
  std::optional<Answer> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  Mutex mutex_;
  CondVar changed_;
  std::optional<Answer> answer_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessorin::input
