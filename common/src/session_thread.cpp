#include "session_thread.hpp"

#include <utility>

#include "threads.hpp"

namespace tessorin {

void StopSignal::request() {
  MutexLock lock(mutex_);
  requested_.store(true);
  changed_.notify_all();
}

bool StopSignal::sleep_for(std::chrono::steady_clock::duration duration) {
  MutexLock lock(mutex_);
  return !changed_.wait_for(mutex_, duration, [this] { return requested_.load(); });
}

Result<SessionThread, std::string> SessionThread::start(std::string name, Body body) {
  auto signal = std::make_shared<StopSignal>();
  auto thread = start_named_thread(std::move(name), [signal, body = std::move(body)] { body(*signal); });
  if (!thread) return std::move(thread).error();
  return SessionThread(std::move(thread).value(), std::move(signal));
}

void SessionThread::stop() {
  if (!signal_) return;  // moved from
  signal_->request();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tessorin
