#include "backends/macos/startup_channel.hpp"

#include <utility>

namespace tessorin::input {

void StartupChannel::send(Answer answer) {
  MutexLock lock(mutex_);
  if (answer_ || closed_) return;
  answer_.emplace(std::move(answer));
  changed_.notify_all();
}

void StartupChannel::close() {
  MutexLock lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<StartupChannel::Answer> StartupChannel::wait_until(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  changed_.wait_until(mutex_, deadline, [&]() REQUIRES(mutex_) { return answer_.has_value() || closed_; });
  return answer_;
}

}  // namespace tessorin::input
