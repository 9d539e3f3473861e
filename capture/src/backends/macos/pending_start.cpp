#include "pending_start.hpp"

#include "sck_errors.hpp"

namespace tessorin::capture::sck {

void PendingStart::complete(std::optional<NsError> error) {
  const bool started = !error;
  Owned<Stream> abandoned;
  {
    MutexLock lock(mutex_);
    outcome_.emplace(std::move(error));
    abandoned = std::move(abandoned_);
    completed_.notify_all();
  }
  // Nobody owns this stream any more: a start that succeeded would capture for nobody.
  if (abandoned && started) abandoned->stop_capture([](std::optional<NsError>) {});
}

Result<Done, CodedError> PendingStart::wait_until(std::chrono::steady_clock::time_point deadline,
                                                  const Owned<Stream>& stream) {
  MutexLock lock(mutex_);
  if (!completed_.wait_until(mutex_, deadline, [&]() REQUIRES(mutex_) { return outcome_.has_value(); })) {
    abandoned_ = stream.share();
    lock.unlock();
    // It may never have begun; a framework that answers this with an error while the start is in
    // flight is covered by the completion.
    stream->stop_capture([](std::optional<NsError>) {});
    return timed_out("Starting the recording");
  }
  if (*outcome_) return error_from_nserror(**outcome_);
  return Done{};
}

}  // namespace tessorin::capture::sck
