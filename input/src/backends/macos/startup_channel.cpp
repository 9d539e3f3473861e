#include "backends/macos/startup_channel.hpp"

#include <utility>

namespace tessorin::input {

void StartupChannel::send(Answer answer) {
  std::lock_guard lock(mutex_);
  if (answer_ || closed_) return;
  answer_.emplace(std::move(answer));
  changed_.notify_all();
}

void StartupChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<StartupChannel::Answer> StartupChannel::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return answer_.has_value() || closed_; });
  return answer_;
}

}  // namespace tessorin::input
